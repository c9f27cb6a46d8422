#pragma once

// A path with every link, "." and ".." resolved, as the file system holds it
// now: what the file manager is shown, and what the "not inside the library"
// check compares. Callable from any thread.

#include <string>

#include <tl/expected.hpp>

namespace qm::app {

class PathResolver {
public:
    virtual ~PathResolver() = default;
    // The absolute resolved path, or the system's errno (ENOENT for a path
    // that does not exist, ELOOP, EACCES…).
    [[nodiscard]] virtual tl::expected<std::string, int> resolve(std::string const& path) = 0;
};

}
