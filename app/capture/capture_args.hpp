#pragma once

// The argument records of the capture commands. Looser than the workspace
// records on purpose: keys beyond the listed ones are ignored, an array is
// read by position, and any fault answers "invalid_args" with the command's
// one usage text.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace qm::app {

inline constexpr std::string_view k_hide_usage = "capture_hide takes { saved?, open? }";
inline constexpr std::string_view k_resize_usage = "capture_resize takes { height }";
inline constexpr std::string_view k_draft_usage = "capture_draft_set takes { text }";

struct HideArgs {
    std::optional<std::string> saved; // the workspace path of the note just created
    bool open = false;
    bool operator==(HideArgs const&) const = default;
};

struct ResizeArgs {
    double height = 0;
    bool operator==(ResizeArgs const&) const = default;
};

struct DraftArgs {
    std::string text;
    bool operator==(DraftArgs const&) const = default;
};

// `args` is the call's "args" member; none (absent or null) reads as {}.
[[nodiscard]] Result<HideArgs> decode_hide_args(std::optional<nlohmann::json> const& args);
[[nodiscard]] Result<ResizeArgs> decode_resize_args(std::optional<nlohmann::json> const& args);
[[nodiscard]] Result<DraftArgs> decode_draft_args(std::optional<nlohmann::json> const& args);

}
