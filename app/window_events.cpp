/*
 * Handles window events for the application. It keeps the latest geometry of windows the filter
 * accepts, and reads saved geometry back. That geometry is written when a close is requested, on a
 * waiting task, or by flush, on the calling thread. Only one pending geometry is kept, so a change
 * in another window replaces the previous one.
 */
#include "app/window_events.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/builtins.hpp"
#include "app/capture/panel.hpp"
#include "app/lifecycle.hpp"
#include "app/startup.hpp"
#include "app/window_state.hpp"

namespace qm::app {

WindowEvents::WindowEvents(App& app, std::optional<std::string> state_file)
    : m_app(app)
    , m_state_file(std::move(state_file))
{
}

std::optional<WindowGeometry> WindowEvents::saved(std::string const& label) const
{
    // Without a state file nothing is saved or loaded.
    if (!m_state_file)
        return std::nullopt;
    return load_window_state(*m_state_file, label);
}

void WindowEvents::geometry_changed(std::string const& label, WindowGeometry const& geometry)
{
    // One slot only: a later change, in any window, overwrites the earlier unsaved one.
    if (m_state_file && window_state_filter(label))
        m_unsaved = { label, geometry };
}

bool WindowEvents::close_requested(std::string const& label)
{
    // The page flushes its saves on the same request.
    (void)m_app.platform().views->deliver_event(k_close_requested_event, "null", EventTarget::to(label));
    RunEvent event;
    event.kind = RunEvent::Kind::CloseRequested;
    event.label = label;
    // The answer is taken before saving, so the geometry is written even when the close is
    // prevented.
    auto answer = on_run_event(m_app, event);

    // Exchanging clears the pending geometry, so a later flush does not write it again.
    if (auto unsaved = std::exchange(m_unsaved, std::nullopt); unsaved && m_state_file) {
        // The write flushes to disk: not on the main thread.
        m_app.spawn(TaskPool::Waiting, [file = *m_state_file, unsaved = std::move(*unsaved)] {
            if (auto written = save_window_state(file, unsaved.first, unsaved.second); !written)
                std::fputs(fmt::format("[quillmere] window state not saved: {}\n", written.error().message).c_str(), stderr);
        });
    }

    if (answer == RunAnswer::Prevent)
        return true;
    // The panel is not closable: the window manager's close only hides it.
    if (label == k_capture_label) {
        (void)m_app.platform().windows->hide(label);
        return true;
    }
    // False lets the close go ahead.
    return false;
}

void WindowEvents::flush()
{
    auto unsaved = std::exchange(m_unsaved, std::nullopt);
    // flush writes on the calling thread and ignores a failed write.
    if (unsaved && m_state_file)
        (void)save_window_state(*m_state_file, unsaved->first, unsaved->second);
}

}
