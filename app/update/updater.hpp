#pragma once

// The updater's two steps over the HTTP seam: the check reads the manifest
// and picks a newer release for this platform; the installation downloads
// it beside the program folder, verifies those exact bytes against the key
// and only then unpacks and swaps them in.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/platform/http.hpp"
#include "app/update/install.hpp"
#include "app/update/manifest.hpp"
#include "app/update/minisign.hpp"
#include "app/update/progress.hpp"
#include "result.hpp"

namespace qm::app {

inline constexpr std::chrono::seconds k_check_time_limit { 20 };
inline constexpr uint64_t k_download_limit = uint64_t(512) << 20;

// A newer release for this build, or none.
[[nodiscard]] Result<std::optional<Release>> check_for_update(HttpClient& http, std::string const& endpoint,
    std::string_view our_version, std::string_view platform);

using ProgressSink = std::function<void(ProgressEvent const&)>;

// The release downloaded beside the program folder and its exact bytes
// checked against the key; removed again when dropped.
[[nodiscard]] Result<StagedFile> download_verified(HttpClient& http, PublicKey const& key, Release const& release,
    InstallTarget const& target, ProgressSink const& progress);

// Both steps, then install_archive. Every failure is "io" with its own text
// and leaves the program folder as it was, with no temporary beside it.
[[nodiscard]] Result<void> install_release(HttpClient& http, PublicKey const& key, Release const& release,
    InstallTarget const& target, ProgressSink const& progress);

}
