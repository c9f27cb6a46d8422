#pragma once

// The family support notice's three commands over `SupportState`: whether
// the notice is due, dismissing it for good, and opening the support page.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/desktop/state.hpp"
#include "result.hpp"

namespace qm::app {

inline constexpr std::string_view k_support_not_configured = "Support Keld is not configured (plugins.family)";

// {configured, due}; never fails. Reads without the family lock: the file
// is replaced by a rename, so a reader sees it whole.
[[nodiscard]] nlohmann::json support_status(SupportState const& support, int64_t today);
[[nodiscard]] nlohmann::json support_status(SupportState const& support);

// Records the dismissal under the family lock, then answers the status
// from a fresh read.
[[nodiscard]] Result<nlohmann::json> support_dismiss(SupportState& support, int64_t today);
[[nodiscard]] Result<nlohmann::json> support_dismiss(SupportState& support);

// Opens the support page with the stored opener; its refusal is an "io"
// error with the opener's text. Does not dismiss the notice.
[[nodiscard]] Result<void> support_open(SupportState& support);

}
