/*
 * Declares the Linux path resolver: the canonical path for a given path, or the errno that
 * realpath reported.
 */
#pragma once

#ifndef QM_PLATFORM_LINUX
#error "the Linux services sit above the host: link quillmere_platform_linux"
#endif

#include "app/platform/path_resolver.hpp"

namespace qm::app {

// realpath(3).
class RealPaths final : public PathResolver {
public:
    tl::expected<std::string, int> resolve(std::string const& path) override;
};

}
