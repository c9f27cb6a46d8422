#pragma once

#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// A rectangle in the desktop's top-down coordinates (y grows downwards).
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(Rect const&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;

    bool operator==(Size const&) const = default;
};

// Where a window sits and how large it is, frame included, as saved.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;

    bool operator==(WindowGeometry const&) const = default;
};

enum class Theme {
    Light,
    Dark,
};

// Window operations by label. Main thread only; errors are the shell's texts.
class Windows {
public:
    virtual ~Windows() = default;

    // A web-view window: the web view `label` exists, sits in the window
    // `label`, and every web view of that window carries the same label.
    [[nodiscard]] virtual bool is_web_view_window(std::string const& label) = 0;

    virtual tl::expected<bool, std::string> is_maximized(std::string const& label) = 0;
    virtual tl::expected<void, std::string> maximize(std::string const& label) = 0;
    virtual tl::expected<void, std::string> unmaximize(std::string const& label) = 0;
    virtual tl::expected<void, std::string> minimize(std::string const& label) = 0;
    virtual tl::expected<void, std::string> unminimize(std::string const& label) = 0;
    virtual tl::expected<bool, std::string> is_minimized(std::string const& label) = 0;
    virtual tl::expected<void, std::string> show(std::string const& label) = 0;
    virtual tl::expected<void, std::string> hide(std::string const& label) = 0;
    virtual tl::expected<bool, std::string> is_visible(std::string const& label) = 0;
    // Raises the window and gives it the keyboard, with the time of the
    // user's last key press or click where the shell knows it.
    virtual tl::expected<void, std::string> focus(std::string const& label) = 0;
    // Gives the keyboard to the web view `label` inside its window.
    virtual tl::expected<void, std::string> focus_view(std::string const& label) = 0;
    // Lets the user move the window with the pointer button that is down now.
    virtual tl::expected<void, std::string> start_dragging(std::string const& label) = 0;
    // The window's size with its frame.
    virtual tl::expected<Size, std::string> outer_size(std::string const& label) = 0;
    // Moves the window's top-left corner (frame included) to x, y.
    virtual tl::expected<void, std::string> move(std::string const& label, int x, int y) = 0;
    // Makes a fixed-size window `height` high, its top edge staying where it is.
    virtual tl::expected<void, std::string> set_height(std::string const& label, int height) = 0;
    // Whether the window has the keyboard now.
    virtual tl::expected<bool, std::string> is_active(std::string const& label) = 0;

    // The work area (the monitor less panels and docks) of the monitor that
    // holds the pointer, else of the primary monitor; none without a screen.
    [[nodiscard]] virtual std::optional<Rect> pointer_work_area() = 0;

    // The application's light or dark appearance, for every window; none
    // follows the desktop again.
    virtual tl::expected<void, std::string> set_theme(std::optional<Theme> theme) = 0;
    [[nodiscard]] virtual Theme theme() = 0;
};

// What the capture panel is built from; the shell adds the toolkit's side.
struct CapturePanelOptions {
    std::string label;  // window and web view, "capture"
    std::string page;   // "capture.html" of the packaged pages
    std::string title;
    int width = 0;
    int height = 0;
    double corner_radius = 0; // points, from the design tokens
    // Told on the main thread when the panel gains (true) or loses (false) the keyboard.
    std::function<void(bool focused)> on_focus;
};

// The hidden window an export lays its note out in.
struct ExportWindowOptions {
    std::string label; // window and web view, "export-{id}"
    std::string page;  // "export.html" of the packaged pages
    std::string title;
    int width = 0;  // CSS pixels
    int height = 0; // CSS pixels
    double zoom = 1; // device pixels per CSS pixel
};

// Builds the windows the host creates itself. Main thread only.
class WindowFactory {
public:
    virtual ~WindowFactory() = default;

    // Creates the hidden, undecorated, fixed-size floating panel with its web
    // view, kept above other windows on every workspace, off the task bar.
    virtual tl::expected<void, std::string> create_capture_panel(CapturePanelOptions const& options) = 0;

    // Creates a window that is laid out and drawn but never shown, not
    // focusable, never listed, with its web view loading `page`.
    virtual tl::expected<void, std::string> create_export_window(ExportWindowOptions const& options)
    {
        (void)options;
        return tl::unexpected(std::string("this program cannot make export windows"));
    }
    // Keeps a window out of the desktop's window lists. Nothing to do where
    // the desktop never lists an unshown window.
    virtual void exclude_from_windows_menu(std::string const& label) { (void)label; }
    // Removes the window and its web view at once, without asking the page.
    // Nothing happens when there is none.
    virtual void destroy_window(std::string const& label) { (void)label; }
};

// What a double-click on a window's title bar does.
enum class TitlebarAction {
    None,
    Minimize,
    Zoom, // maximise, or back from maximised
};

// The user's desktop preferences, read afresh on every call.
class DesktopPreferences {
public:
    virtual ~DesktopPreferences() = default;

    // The user's choice for a title-bar double-click; zoom when the desktop has none.
    [[nodiscard]] virtual TitlebarAction titlebar_double_click() = 0;
};

}
