/*
 * Builds the JSON job sent to the export page and turns the page's reply into capture rectangles.
 * export_job_json packs the mode's name, the page geometry from geometry_of, the slice and height
 * limits, the HTML and the watermark. layout_outcome parses the reply payload and takes its
 * failure text when "args.ok" is not true. It then runs a second pass over the raw text with
 * DuplicateFinder, so a repeated "pages" or "height" fails, and decodes the rest into a Layout.
 * page_rects cuts that Layout into fixed-height slices down one tall page for a long image, or
 * into one page-sized rectangle per page, side by side, otherwise.
 */
#include "app/export/layout.hpp"

#include <cmath>
#include <set>

#include <fmt/format.h>

namespace qm::app {

std::string_view mode_name(ExportMode mode)
{
    switch (mode) {
    case ExportMode::Pdf:
        return "pdf";
    case ExportMode::Cards:
        return "cards";
    case ExportMode::Long:
        return "long";
    }
    // Reached only for a value outside the three named enumerators, which falls back to the PDF
    // name.
    return "pdf";
}

PageGeometry geometry_of(ExportMode mode)
{
    // A4 in points for a PDF; a 3:4 card otherwise. A long image takes the
    // card's width; its height is only the hidden window's.
    if (mode == ExportMode::Pdf)
        return { 595, 842, { 64, 56, 64, 56 } };
    return { 540, 720, { 48, 40, 48, 40 } };
}

nlohmann::json export_job_json(uint64_t id, ExportMode mode, std::string const& html, std::string const& watermark)
{
    auto page = geometry_of(mode);
    // The margins go out as t, r, b and l keys; tile and maxHeight carry the same constants that
    // page_rects later checks the report against.
    return {
        { "id", id },
        { "mode", mode_name(mode) },
        { "page",
            { { "w", page.w },
                { "h", page.h },
                { "margin", { { "t", page.margin.t }, { "r", page.margin.r }, { "b", page.margin.b }, { "l", page.margin.l } } } } },
        { "tile", k_slice_height },
        { "maxHeight", k_max_long_height },
        { "html", html },
        { "watermark", watermark },
    };
}

namespace {

// Walks the payload's text once and remembers the first of "pages" and
// "height" given twice directly inside its "args" object.
struct DuplicateFinder final : nlohmann::json_sax<nlohmann::json> {
    // Counts objects and arrays together: 1 is the payload object itself, 2 is a value directly
    // inside it.
    int depth = 0;
    // True while the most recent key at depth 1 was "args", so the next object opened at depth 2
    // is the report.
    bool after_args_key = false;
    bool in_args = false;
    std::set<std::string> seen;
    std::optional<std::string> duplicate;

    // Scalar events change nothing; returning true keeps the walk going.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, string_t const&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        ++depth;
        if (depth == 2 && after_args_key) {
            // A later "args" replaces an earlier one, as the parsed value does.
            in_args = true;
            seen.clear();
            duplicate.reset();
        }
        return true;
    }
    bool key(string_t& name) override
    {
        if (depth == 1)
            after_args_key = name == "args";
        // seen.insert returns false on the second sight of a name, and only the first such name is
        // kept: {"pages":1,"height":2,"pages":3,"height":4} reports "pages".
        if (depth == 2 && in_args && (name == "pages" || name == "height") && !seen.insert(name).second && !duplicate)
            duplicate = name;
        return true;
    }
    bool end_object() override
    {
        // Closing the report's object ends the watch; objects nested inside it close at depth 3 or
        // more and leave it on.
        if (depth == 2)
            in_args = false;
        --depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        ++depth;
        return true;
    }
    bool end_array() override
    {
        --depth;
        return true;
    }
    // Returning false stops the walk at the first syntax error.
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }
};

// Uses fmt's shortest round-trip text and adds ".0" to a whole finite number, so 3 reads "3.0"
// rather than "3"; infinities and NaN are left as fmt writes them.
std::string float_text(double value)
{
    auto text = fmt::format("{}", value);
    if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

// The decoder's wording for a value of the wrong kind.
std::string unexpected_kind(nlohmann::json const& value, std::string_view expected)
{
    std::string found;
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        found = "null";
        break;
    case nlohmann::json::value_t::boolean:
        found = fmt::format("boolean `{}`", value.get<bool>());
        break;
    case nlohmann::json::value_t::string:
        found = fmt::format("string {}", value.dump());
        break;
    case nlohmann::json::value_t::number_float:
        found = fmt::format("floating point `{}`", float_text(value.get<double>()));
        break;
    case nlohmann::json::value_t::array:
        found = "sequence";
        break;
    case nlohmann::json::value_t::object:
        found = "map";
        break;
    // Any other kind shows as its JSON text.
    default:
        found = value.dump();
    }
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

LayoutOutcome decode_layout(nlohmann::json const& report)
{
    Layout layout;
    // A missing key keeps Layout's zero default, which page_rects then rejects or ignores
    // depending on the mode.
    if (auto pages = report.find("pages"); pages != report.end()) {
        // A non-negative JSON integer parses as unsigned. A negative one parses as integer and is
        // rejected with its value. A float such as 2.0 is neither and goes to unexpected_kind.
        if (pages->is_number_unsigned())
            layout.pages = pages->get<uint64_t>();
        else if (pages->is_number_integer())
            return tl::unexpected(fmt::format("invalid value: integer `{}`, expected u64", pages->get<int64_t>()));
        else
            return tl::unexpected(unexpected_kind(*pages, "u64"));
    }
    if (auto height = report.find("height"); height != report.end()) {
        // Any number, integer or float, is accepted and read as a double.
        if (!height->is_number())
            return tl::unexpected(unexpected_kind(*height, "f64"));
        layout.height = height->get<double>();
    }
    return layout;
}

}

LayoutOutcome layout_outcome(std::string_view payload_text)
{
    // Parses without exceptions: bad text yields a discarded value instead of throwing.
    auto payload = nlohmann::json::parse(payload_text, nullptr, false);
    if (payload.is_discarded() || !payload.is_object() || !payload.contains("args"))
        return tl::unexpected(std::string("the layout failed"));
    auto const& report = payload["args"];
    // A report that is not an object has no "ok" and is treated as failed.
    auto ok = report.is_object() ? report.find("ok") : report.end();
    // Only a boolean true counts; "ok": 1 or "ok": "true" fall to the failure branch.
    if (ok == report.end() || !ok->is_boolean() || !ok->get<bool>()) {
        if (report.is_object())
            if (auto error = report.find("error"); error != report.end() && error->is_string())
                return tl::unexpected(error->get<std::string>());
        return tl::unexpected(std::string("the layout failed"));
    }
    // The parsed value has already kept the last of each repeated key, so only a second pass over
    // the raw text can see the repetition.
    DuplicateFinder finder;
    nlohmann::json::sax_parse(payload_text, &finder);
    if (finder.duplicate)
        return tl::unexpected(fmt::format("duplicate field `{}`", *finder.duplicate));
    return decode_layout(report);
}

Result<std::vector<PageRect>> page_rects(ExportMode mode, Layout const& layout)
{
    auto page = geometry_of(mode);
    std::vector<PageRect> rects;
    if (mode == ExportMode::Long) {
        // The height is rounded up to whole pixels first: 4000.2 becomes 4001, which yields
        // 2000-pixel slices at 0 and 2000 and a 1-pixel slice at 4000.
        double height = std::ceil(layout.height);
        // NaN, infinity, zero and negative heights are io errors that carry the unrounded value.
        if (!std::isfinite(height) || height <= 0)
            return fail("io", fmt::format("the layout reported a height of {}", layout.height));
        // A height of exactly 20000 passes; 20000.5 rounds to 20001 and is refused.
        if (2 * height > 2 * k_max_long_height)
            return fail("too_large", "the note is too long for one image; export it as cards");
        for (double top = 0; top < height; top += k_slice_height)
            rects.push_back({ 0, top, page.w, std::min(height - top, k_slice_height) });
        return rects;
    }
    // PDF and card layouts need between 1 and k_max_pages pages; their reported height is not
    // used.
    if (layout.pages < 1 || layout.pages > k_max_pages)
        return fail("io", fmt::format("the layout reported {} pages", layout.pages));
    for (uint64_t i = 0; i < layout.pages; ++i)
        rects.push_back({ page.w * static_cast<double>(i), 0, page.w, page.h });
    return rects;
}

}
