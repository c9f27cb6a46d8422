#include "app/reveal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/platform/revealer.hpp"
#include "errors.hpp"

namespace qm::app {

Result<void> reveal_file(Revealer& revealer, std::string const& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return fail(io_error(errno));
    std::string absolute(resolved);
    std::free(resolved);
    if (auto shown = revealer.reveal(absolute); !shown)
        std::fputs(fmt::format("[quillmere] reveal {}: {}\n", absolute, shown.error()).c_str(), stderr);
    return {};
}

}
