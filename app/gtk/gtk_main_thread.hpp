#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "app/platform/main_thread.hpp"

namespace qm::app::gtk {

// The GLib default main context's thread. Create it on that thread.
class GtkMainThread final : public MainThread {
public:
    GtkMainThread();

    // From another thread the task is queued as an idle source of the
    // default context: first in, first out. (g_main_context_invoke would run
    // it on the calling worker whenever the loop is not running.)
    bool post(Task task) override;
    bool is_main_thread() const override;

    // Main thread, once the event loop has ended: later posts fail, and the
    // tasks still queued are released unrun, closing their channels.
    void close();
    [[nodiscard]] bool closed() const { return m_closed.load(); }

private:
    std::thread::id m_main;
    std::mutex m_mutex;
    std::atomic<bool> m_closed { false };
};

}
