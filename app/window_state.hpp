#pragma once

// Saved window geometry: ".window-state.json" in the application folder,
// one entry per window label that window_state_filter admits.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/windows.hpp"
#include "result.hpp"

namespace qm::app {

inline constexpr std::string_view k_window_state_file = ".window-state.json";

// Lenient: a damaged file or entry is no geometry.
[[nodiscard]] std::map<std::string, WindowGeometry> parse_window_states(std::string_view text);
[[nodiscard]] std::string window_states_text(std::map<std::string, WindowGeometry> const& states);

// The saved geometry of `label`, if the filter admits it and it is saved.
[[nodiscard]] std::optional<WindowGeometry> load_window_state(std::string const& file, std::string const& label);

// Replaces the entry of `label` (when the filter admits it) by atomic_write.
[[nodiscard]] Result<void> save_window_state(std::string const& file, std::string const& label, WindowGeometry const& geometry);

}
