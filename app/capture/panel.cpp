#include "app/capture/panel.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/events.hpp"
#include "embedded.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

constexpr int k_panel_width = 560;
constexpr int k_panel_height = 96;

std::string label()
{
    return std::string(k_capture_label);
}

// The radius text is a plain decimal number of points.
std::optional<double> parse_points(std::string_view number)
{
    if (number.empty())
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

}

Point capture_origin(Rect work_area, Size panel)
{
    // Bottom-up: measured from the work area's bottom edge.
    long x = std::lround(work_area.x + (work_area.width - panel.width) * 0.5);
    long bottom_up = std::lround(work_area.height * 0.8 - panel.height);
    long top = work_area.y + work_area.height - bottom_up - panel.height;
    return { static_cast<int>(x), static_cast<int>(top) };
}

tl::expected<double, std::string> capture_corner_radius(std::string_view tokens_json)
{
    Json tokens;
    try {
        tokens = Json::parse(tokens_json);
    } catch (Json::exception const& error) {
        return tl::unexpected(fmt::format("design/tokens.json: {}", error.what()));
    }
    std::string const missing = "radius-md in design/tokens.json";
    if (!tokens.is_object())
        return tl::unexpected(missing);
    auto radius = tokens.find("radius");
    if (radius == tokens.end() || !radius->is_object())
        return tl::unexpected(missing);
    auto list = radius->find("tokens");
    if (list == radius->end() || !list->is_array())
        return tl::unexpected(missing);
    for (auto const& entry : *list) {
        if (!entry.is_object())
            continue;
        auto name = entry.find("name");
        if (name == entry.end() || !name->is_string() || name->get_ref<std::string const&>() != "radius-md")
            continue;
        auto value = entry.find("value");
        if (value == entry.end() || !value->is_string())
            return tl::unexpected(missing);
        std::string_view text = value->get_ref<std::string const&>();
        if (!text.ends_with("px"))
            return tl::unexpected(missing);
        auto points = parse_points(text.substr(0, text.size() - 2));
        if (!points)
            return tl::unexpected(missing);
        return *points;
    }
    return tl::unexpected(missing);
}

tl::expected<void, std::string> build_capture_panel(App& app)
{
    auto radius = capture_corner_radius(qm::config::embedded_design_tokens());
    if (!radius)
        return tl::unexpected(radius.error());
    CapturePanelOptions options;
    options.label = label();
    options.page = "capture.html";
    options.title = "Quillmere";
    options.width = k_panel_width;
    options.height = k_panel_height;
    options.corner_radius = *radius;
    return app.platform().window_factory->create_capture_panel(options);
}

bool capture_panel(App& app)
{
    return app.platform().windows->is_web_view_window(label());
}

void toggle_capture(App& app)
{
    if (!app.main().is_main_thread()) {
        (void)app.main().post([&app] { toggle_capture(app); });
        return;
    }
    if (!capture_panel(app))
        return;
    auto& windows = *app.platform().windows;
    if (windows.is_visible(label()).value_or(false)) {
        (void)windows.hide(label());
        return;
    }
    show_capture(app);
}

void show_capture(App& app)
{
    if (!app.main().is_main_thread()) {
        (void)app.main().post([&app] { show_capture(app); });
        return;
    }
    if (!capture_panel(app))
        return;
    auto& windows = *app.platform().windows;
    if (auto area = windows.pointer_work_area()) {
        auto size = windows.outer_size(label()).value_or(Size { k_panel_width, k_panel_height });
        auto origin = capture_origin(*area, size);
        (void)windows.move(label(), origin.x, origin.y);
    }
    (void)windows.show(label());
    (void)windows.focus(label());
    (void)windows.focus_view(label());
    (void)emit(app, "capture-shown", nullptr, EventTarget::to(label()));
}

void on_capture_shortcut(App& app, bool pressed)
{
    if (pressed)
        toggle_capture(app);
}

void on_tray_icon_event(App& app, TrayIconEvent const& event)
{
    if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left
        && event.state == TrayIconEvent::ButtonState::Up)
        toggle_capture(app);
}

}
