#pragma once

// The export page's side of a job as data: the job it is sent, the layout it
// reports back, and the page rectangles that report turns into. No I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "app/platform/page_snapshot.hpp"
#include "core/result.hpp"

namespace qm::app {

enum class ExportMode {
    Pdf,
    Cards,
    Long,
};

[[nodiscard]] std::string_view mode_name(ExportMode mode);

struct PageMargins {
    double t = 0;
    double r = 0;
    double b = 0;
    double l = 0;
};

// A page in CSS pixels (one CSS pixel is one PDF point).
struct PageGeometry {
    double w = 0;
    double h = 0;
    PageMargins margin;
};

[[nodiscard]] PageGeometry geometry_of(ExportMode mode);

// One capture slice of a long image, and the tallest long image, in CSS pixels.
inline constexpr double k_slice_height = 2000;
inline constexpr double k_max_long_height = 20000;
inline constexpr uint64_t k_max_pages = 2000;

// The job as `export_job` serves it.
[[nodiscard]] nlohmann::json export_job_json(uint64_t id, ExportMode mode, std::string const& html, std::string const& watermark);

struct Layout {
    uint64_t pages = 0;
    double height = 0;

    bool operator==(Layout const&) const = default;
};

// What the page's report hands the waiting job: the layout, or why there is none.
using LayoutOutcome = tl::expected<Layout, std::string>;

// Reads the page's report. `report_text` is the report itself as JSON text
// (the value of the payload's "args"), read again here because a key given
// twice must fail, not silently keep its last value. A report whose `ok` is
// not true carries its `error` text, or "the layout failed".
[[nodiscard]] LayoutOutcome layout_outcome(std::string_view report_text);

// The rectangles to capture, in page order, or why the layout cannot be
// captured.
[[nodiscard]] Result<std::vector<PageRect>> page_rects(ExportMode mode, Layout const& layout);

}
