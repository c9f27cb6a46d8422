#pragma once

// The open-source notices file the build places beside the program.

#include <string>

#include "result.hpp"

namespace qm::app {

class PathResolver;
class Revealer;

// "<folder of the program>/../share": build/share for build/app/quillmere,
// <prefix>/share for <prefix>/bin/quillmere. The program's files are in its
// "quillmere" folder, its icon in the hicolor theme of "icons".
[[nodiscard]] std::string share_folder(std::string const& program_path);
[[nodiscard]] std::string resource_folder(std::string const& program_path);
[[nodiscard]] std::string notices_file(std::string const& program_path);

inline constexpr std::string_view k_notices_missing = "the third-party notices are not in this build";

// Reveals the notices file; "not_found" unless it is a regular file
// (through links).
[[nodiscard]] Result<void> reveal_notices(PathResolver& paths, Revealer& revealer, std::string const& program_path);

}
