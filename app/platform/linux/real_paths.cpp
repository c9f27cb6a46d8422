/*
 * Resolves a path to its absolute, link-free form with realpath, answering errno on failure and
 * freeing the returned buffer.
 */
#include "app/platform/linux/real_paths.hpp"

#include <cerrno>
#include <cstdlib>

namespace qm::app {

tl::expected<std::string, int> RealPaths::resolve(std::string const& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return tl::unexpected(errno);
    std::string out(resolved);
    std::free(resolved);
    return out;
}

}
