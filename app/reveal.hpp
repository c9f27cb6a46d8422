#pragma once

// Showing a file in the desktop's file manager, for the notices and for
// finished exports.

#include <string>

#include "result.hpp"

namespace qm::app {

class PathResolver;
class Revealer;

// Resolves every link in `path` first (an error is the system's, as "io");
// after that it succeeds: a file manager that does not answer is only
// logged.
[[nodiscard]] Result<void> reveal_file(PathResolver& paths, Revealer& revealer, std::string const& path);

}
