#pragma once

// The program folder B an installation lays out and an update replaces:
// B/bundle.json {"id", "version", "platform"}, B/bin/quillmere and
// B/share/quillmere/.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace qm::app {

inline constexpr std::string_view k_bundle_file = "bundle.json";
inline constexpr std::string_view k_bundle_executable = "bin/quillmere";

struct BundleInfo {
    std::string id;
    std::string version;
    std::string platform;
};

// B/bundle.json, a regular file of at most 64 KiB with three strings.
[[nodiscard]] Result<BundleInfo> read_bundle_info(std::filesystem::path const& folder);

// The program folder when `executable` (canonical) is <B>/bin/quillmere and
// B's bundle.json names our id; none for a development build.
[[nodiscard]] std::optional<std::filesystem::path> program_folder_of(std::filesystem::path const& executable);

}
