#pragma once

// The application's windows over GTK: the main window the configuration
// describes and the capture panel the host asks for. Main thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "app/platform/windows.hpp"
#include "app/gtk/gtk_pages.hpp"
#include "app_config.hpp"

namespace qm::app::gtk {

class GtkWindowFactory final : public WindowFactory {
public:
    using CloseHandler = std::function<bool(std::string const& label)>;
    using GeometryHandler = std::function<void(std::string const& label, WindowGeometry const&)>;
    using DropHandler = std::function<void(std::string const& label, std::vector<std::string> uris)>;

    GtkWindowFactory(PageHost& pages, GtkApplication* application);

    // Asked when the user closes a window: true keeps it (it is hidden instead).
    void on_close(CloseHandler handler) { m_on_close = std::move(handler); }
    // Told the geometry of a window the user moved or resized.
    void on_geometry(GeometryHandler handler) { m_on_geometry = std::move(handler); }
    // Told the URI list of each drop onto a configured window's web view that
    // carries one, in the dropped order.
    void on_drop(DropHandler handler) { m_on_drop = std::move(handler); }

    // A configured window, created and shown at start with its page, at its
    // saved geometry when there is one.
    GtkWindow* create_configured(config::WindowConfig const& window, std::optional<WindowGeometry> const& saved);

    tl::expected<void, std::string> create_capture_panel(CapturePanelOptions const& options) override;
    tl::expected<void, std::string> create_export_window(ExportWindowOptions const& options) override;
    void exclude_from_windows_menu(std::string const& label) override;
    void destroy_window(std::string const& label) override;

    // Told when an export window is gone, so what was kept for it goes too.
    void on_export_window_gone(std::function<void(std::string const& label)> handler) { m_on_export_gone = std::move(handler); }

    // Public for the C callbacks.
    bool close_requested(std::string const& label);
    void geometry_changed(std::string const& label, GtkWindow* window);
    void dropped(std::string const& label, std::vector<std::string> uris);

private:
    PageHost& m_pages;
    GtkApplication* m_application;
    CloseHandler m_on_close;
    GeometryHandler m_on_geometry;
    DropHandler m_on_drop;
    std::function<void(std::string const& label)> m_on_export_gone;
    std::map<std::string, GtkWindow*> m_export_windows;
};

}
