/*
 * Resolves the path and asks the file manager to show the result; only a resolution failure is
 * returned, as an io error built from its errno.
 */
#include "app/reveal.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/platform/path_resolver.hpp"
#include "app/platform/revealer.hpp"
#include "errors.hpp"

namespace qm::app {

Result<void> reveal_file(PathResolver& paths, Revealer& revealer, std::string const& path)
{
    auto resolved = paths.resolve(path);
    if (!resolved)
        return fail(io_error(resolved.error()));
    if (auto shown = revealer.reveal(*resolved); !shown)
        std::fputs(fmt::format("[quillmere] reveal {}: {}\n", *resolved, shown.error()).c_str(), stderr);
    return {};
}

}
