#pragma once

// The capture panel as the host builds, shows and hides it: the hidden
// floating window made at setup, the global shortcut and status-bar clicks
// that toggle it, and where it appears.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app/platform/status_items.hpp"
#include "app/platform/windows.hpp"

namespace qm::app {

class App;

inline constexpr std::string_view k_capture_label = "capture";

// The panel's top-left corner on the work area of the pointer's monitor:
// centred across, its bottom edge 80 % of the way up from the work area's
// bottom, both rounded (halves away from zero) in that bottom-up frame.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(Point const&) const = default;
};
[[nodiscard]] Point capture_origin(Rect work_area, Size panel);

// The corner radius in points: the "value" of the "radius-md" token of the
// design-token file, a number followed by "px". The errors are the texts
// start-up stops with.
[[nodiscard]] tl::expected<double, std::string> capture_corner_radius(std::string_view tokens_json);

// Setup: the hidden capture window with its page, turned into the panel.
[[nodiscard]] tl::expected<void, std::string> build_capture_panel(App& app);

// Whether the panel exists. Main thread.
[[nodiscard]] bool capture_panel(App& app);

// Any thread (re-posts itself to the main thread). A visible panel hides;
// a hidden one is shown with show_capture. Without a panel, nothing.
void toggle_capture(App& app);

// Any thread. Places the panel on the pointer's monitor, shows it, gives it
// and its page the keyboard and sends "capture-shown" to the page.
void show_capture(App& app);

// Any thread (re-posts itself to the main thread). Hides the panel; nothing
// is sent to the page.
void hide_capture(App& app);

// The panel height a page asks for, limited to 64 to 400 points and rounded
// (halves away from zero).
[[nodiscard]] int capture_height(double requested);

// Main thread. Makes the panel capture_height(requested) high, its top edge
// staying put; less than half a point of change does nothing.
void set_capture_height(App& app, double requested);

// Main thread. The panel gained (true) or lost (false) the keyboard.
void on_capture_window_event(App& app, bool focused);

// Main thread. Sends "capture-resigned" to the page when the panel is shown,
// has lost the keyboard and is not on its way up.
void check_capture_resigned(App& app);

// The global shortcut fired: a press toggles, a release does nothing.
void on_capture_shortcut(App& app, bool pressed);

// A left-button click on the status-bar item, reported on release, toggles.
void on_tray_icon_event(App& app, TrayIconEvent const& event);

}
