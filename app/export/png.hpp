#pragma once

// Turns the captures of a finished raster job into PNG files: one card per
// page in a new folder, or one tall picture stitched from slices. Files reach
// their final names only complete, by one rename each.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/layout.hpp"
#include "core/platform/fs.hpp"
#include "core/result.hpp"

namespace qm::app {

// 8-bit RGBA, rows top to bottom, made opaque white.
struct Canvas {
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<uint8_t[]> pixels;
};

[[nodiscard]] tl::expected<Canvas, std::string> new_canvas(uint64_t width, uint64_t height);

// Decodes PNG bytes and lays them over the canvas with their top edge `top`
// rows down, touching no row outside [top, top + band) and nothing outside
// the canvas.
[[nodiscard]] tl::expected<void, std::string> draw_page(Canvas& canvas, std::string_view png, uint64_t top, uint64_t band);

// Writes the canvas as an 8-bit RGBA PNG with an sRGB chunk, a row at a time,
// and flushes it to stable storage. The file at `path` must not exist.
[[nodiscard]] tl::expected<void, std::string> write_png(fs::FileSystem& files, Canvas const& canvas, std::string const& path);

// "Trip.png" and "Trip.PNG" give "Trip"; ".png", "Trip.jpeg" stay as they are.
[[nodiscard]] std::string card_base(std::string const& dest);
// The card folder for `base`: itself when nothing is there, else "{base} 2", "{base} 3", ….
[[nodiscard]] std::string card_folder(fs::FileSystem& files, std::string const& base);

struct RenderedPng {
    std::vector<std::string> files;
    std::optional<std::string> folder; // cards only
};

// `captures` are PNG bytes at 2 pixels per CSS pixel: a whole card each, or
// for a long image one slice of up to 2000 CSS pixels each. Failures are io.
[[nodiscard]] Result<RenderedPng> render_png(fs::FileSystem& files, std::vector<std::string> const& captures,
    std::string const& dest, ExportMode mode, double layout_height);

}
