#pragma once

// The local path a file manager's "file://" address names, read strictly: the
// page hands these over from a drop, and nothing but a plain absolute path on
// this machine may come out.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qm::app {

// "file://" (either letter case) with no host or "localhost", then an absolute
// path whose "%XX" escapes decode to UTF-8 without NUL. Refused with
// invalid_args: any other scheme or host, a query or fragment, a malformed
// escape, and an empty, "." or ".." segment.
[[nodiscard]] Result<std::string> local_file_path(std::string_view address);

}
