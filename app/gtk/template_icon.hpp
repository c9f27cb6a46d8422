#pragma once

#ifndef QM_GTK_LAYER
#error "the GTK program sits above the host: nothing below it includes app/gtk/"
#endif

// A template icon (an alpha mask the desktop tints) for panels that tint
// nothing. Header-only and free of GTK types so it is tested without a display.

#include <cstdint>
#include <vector>

namespace qm::app::gtk {

// The same mask in white, for dark panels.
[[nodiscard]] inline std::vector<uint8_t> whiten(std::vector<uint8_t> rgba)
{
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
    return rgba;
}

}
