#pragma once

// Release versions as the update manifest and the bundles write them:
// MAJOR.MINOR.PATCH with an optional pre-release and build part, ordered by
// the Semantic Versioning 2.0.0 precedence rules.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::app {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> prerelease; // dot-separated identifiers; empty for a release
    // The build part is kept out: it takes no part in the order.
};

// None for anything that is not a whole version ("1.2", "v1.2.3", "01.2.3").
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

// Precedence: numbers in order, then a pre-release below its release, then
// identifiers one by one (numeric below alphanumeric, shorter list below).
[[nodiscard]] std::strong_ordering compare_versions(Version const& a, Version const& b);

}
