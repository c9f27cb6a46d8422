#pragma once

// What the host does when the user closes, moves or resizes a window frame.
// The platform reports; these decide: the page hears of a close first, the
// main window and the capture panel only hide, and saved geometry is written
// when a window closes and when the application ends, never while the user
// drags. Main thread.

#include <optional>
#include <string>
#include <utility>

#include "app/platform/windows.hpp"

namespace qm::app {

class App;

class WindowEvents {
public:
    // `state_file`: where geometry is kept; none keeps nothing.
    WindowEvents(App& app, std::optional<std::string> state_file);

    // The saved geometry of `label`, when it is kept and saved.
    [[nodiscard]] std::optional<WindowGeometry> saved(std::string const& label) const;

    // The user moved or resized the window: remembered, not yet written.
    void geometry_changed(std::string const& label, WindowGeometry const& geometry);

    // The user asked to close the window. True keeps it open (it may be
    // hidden); false lets the platform close it. What geometry waits is
    // written in the background.
    [[nodiscard]] bool close_requested(std::string const& label);

    // Writes what geometry waits, on the calling thread: the process ends next.
    void flush();

private:
    App& m_app;
    std::optional<std::string> m_state_file;
    std::optional<std::pair<std::string, WindowGeometry>> m_unsaved;
};

}
