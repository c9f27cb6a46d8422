#pragma once

// The status-bar item's icon, drawn in code: a vertical bar and a shorter
// bar meeting it from the left, as an alpha mask.

#include <cstdint>
#include <vector>

namespace qm::app {

inline constexpr int k_tray_icon_size = 36;

// 36 × 36 RGBA, rows top to bottom; colour 0 (black), only alpha varies.
[[nodiscard]] std::vector<uint8_t> draw_tray_icon();

}
