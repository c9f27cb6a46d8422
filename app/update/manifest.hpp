#pragma once

// The release manifest at the update endpoint:
//   {"version": "0.8.0", "platforms": {"linux-x86_64": {"url", "signature", "size"?}}}
// `url` is https, `signature` the .minisig text, `size` the archive's length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/semver.hpp"
#include "result.hpp"

namespace qm::app {

inline constexpr size_t k_manifest_limit = 1024 * 1024;

// This build's key in "platforms".
[[nodiscard]] std::string_view platform_key();

struct Release {
    std::string version;
    std::string url;
    std::string signature;
    std::optional<uint64_t> size;
};

// The release for `platform`, or none when the manifest has no entry for it.
// Malformed: "io" "the update manifest is not valid: {detail}".
[[nodiscard]] Result<std::optional<Release>> parse_manifest(std::string_view body, std::string_view platform);

// The release when it is above `ours`; none otherwise. A version of ours
// that is not SemVer offers nothing: there is no order to go up in.
[[nodiscard]] std::optional<Release> newer_release(std::optional<Release> release, std::string_view ours);

// "https://host/path" with a non-empty host; user information refused.
[[nodiscard]] bool is_https_url(std::string_view url);

// The last path segment of the URL, without query or fragment: the name the
// signature's trusted comment must carry.
[[nodiscard]] std::string url_file_name(std::string_view url);

}
