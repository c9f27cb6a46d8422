/*
 * Builds the capture panel from the embedded design tokens, then shows, hides, toggles, places and
 * resizes it through the platform window service, always naming it by its label. The show, hide
 * and toggle entry points re-post themselves to the main thread when called from elsewhere. The
 * `showing` flag in CapturePanelState is set by show_capture and cleared once the panel has the
 * keyboard, so check_capture_resigned does not report the focus lost while the panel comes up.
 * Focus changes reach this code through the on_focus callback given at build time, and both the
 * shortcut and the tray click end in toggle_capture.
 */
#include "app/capture/panel.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/capture/state.hpp"
#include "app/events.hpp"
#include "embedded.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

// The size the panel is built with, also the fallback when show_capture cannot read the panel's
// outer size.
constexpr int k_panel_width = 560;
constexpr int k_panel_height = 96;
// Bounds for capture_height: any request is clamped into 64 to 400 points before rounding.
constexpr double k_lowest = 64;
constexpr double k_highest = 400;

std::string label()
{
    return std::string(k_capture_label);
}

// Registered by setup; a host without it (a test that never set up) treats the
// panel as never on its way up.
std::atomic<bool>* showing_flag(App& app)
{
    // Null when setup never registered the state; set_showing then does nothing and
    // check_capture_resigned treats the panel as not on its way up.
    auto* state = app.state().get<CapturePanelState>();
    return state ? &state->showing : nullptr;
}

void set_showing(App& app, bool value)
{
    // Release store, paired with the acquire load in check_capture_resigned.
    if (auto* flag = showing_flag(app))
        flag->store(value, std::memory_order_release);
}

// The radius text is a plain decimal number of points.
std::optional<double> parse_points(std::string_view number)
{
    if (number.empty())
        return std::nullopt;
    double value = 0;
    // The fixed format rejects exponents: "12.5" gives 12.5, while "1e2" stops at 'e', so `end`
    // falls short and the text is refused, as are "12 " and anything with trailing characters.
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
    // Example with work area {x 0, y 25, width 1440, height 875} and panel 560x96: x = lround(0 +
    // 880 * 0.5) = 440; bottom_up = lround(700 - 96) = 604; top = 25 + 875 - 604 - 96 = 200, so
    // the panel's top edge sits 700 points (80 %) above the work area's bottom.
    long bottom_up = std::lround(work_area.height * 0.8 - panel.height);
    long top = work_area.y + work_area.height - bottom_up - panel.height;
    return { static_cast<int>(x), static_cast<int>(top) };
}

// Any JSON parse exception becomes a message carrying the parser's text; every shape mismatch
// gives the same "radius-md" message. Entries that are not objects are skipped, and the first
// entry named "radius-md" decides alone: "12px" gives 12, while "px", "12 px" or "12pt" are
// refused.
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
    // A token failure stops setup before any window is created.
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
    // The callback holds `app` by reference, so the App must outlive the panel window.
    options.on_focus = [&app](bool focused) { on_capture_window_event(app, focused); };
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
    // A visibility query that fails counts as hidden, so the toggle then shows the panel.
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
    // Without a work area for the pointer, the panel is shown where it last was.
    if (auto area = windows.pointer_work_area()) {
        auto size = windows.outer_size(label()).value_or(Size { k_panel_width, k_panel_height });
        auto origin = capture_origin(*area, size);
        (void)windows.move(label(), origin.x, origin.y);
    }
    // Set before show and focus so that focus changes during the show are not taken as the user
    // leaving; cleared here at once when focus is already held, since no later focus-in may
    // arrive.
    set_showing(app, true);
    (void)windows.show(label());
    (void)windows.focus(label());
    // Where the window manager grants the keyboard later, the focus-in clears the flag.
    if (windows.is_active(label()).value_or(false))
        set_showing(app, false);
    (void)windows.focus_view(label());
    (void)emit(app, "capture-shown", nullptr, EventTarget::to(label()));
}

void hide_capture(App& app)
{
    if (!app.main().is_main_thread()) {
        (void)app.main().post([&app] { hide_capture(app); });
        return;
    }
    if (capture_panel(app))
        (void)app.platform().windows->hide(label());
}

int capture_height(double requested)
{
    // Examples: 30 gives 64, 120.5 gives 121, 1000 gives 400.
    return static_cast<int>(std::lround(std::clamp(requested, k_lowest, k_highest)));
}

// Unlike show and hide, this does not re-post itself, so it must already run on the main thread.
void set_capture_height(App& app, double requested)
{
    if (!capture_panel(app))
        return;
    auto& windows = *app.platform().windows;
    auto size = windows.outer_size(label());
    if (!size)
        return;
    int wanted = capture_height(requested);
    if (std::abs(size->height - wanted) < 0.5)
        return;
    (void)windows.set_height(label(), wanted);
}

void on_capture_window_event(App& app, bool focused)
{
    // Gaining the keyboard ends the "on its way up" stretch begun by show_capture.
    if (focused) {
        set_showing(app, false);
        return;
    }
    // At once on the main thread, where the toolkit reports it after its own handling of the loss.
    (void)app.main().post([&app] { check_capture_resigned(app); });
}

void check_capture_resigned(App& app)
{
    if (!capture_panel(app))
        return;
    auto& windows = *app.platform().windows;
    auto* showing = showing_flag(app);
    if (showing && showing->load(std::memory_order_acquire))
        return;
    // Failed queries keep the panel quiet: an unknown visibility counts as hidden and an unknown
    // activity counts as active.
    if (!windows.is_visible(label()).value_or(false) || windows.is_active(label()).value_or(true))
        return;
    (void)emit(app, "capture-resigned", nullptr, EventTarget::to(label()));
}

void on_capture_shortcut(App& app, bool pressed)
{
    if (pressed)
        toggle_capture(app);
}

void on_tray_icon_event(App& app, TrayIconEvent const& event)
{
    // Only the left button's release counts, so a single click toggles once rather than on both
    // press and release.
    if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayIconEvent::Button::Left
        && event.state == TrayIconEvent::ButtonState::Up)
        toggle_capture(app);
}

}
