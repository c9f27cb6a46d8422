/*
 * Runs tasks on the thread that constructed it. A post from that thread runs the task at once; a
 * post from elsewhere wraps it in a Queued on an idle source. m_closed, set under the mutex that
 * guards queuing, stops new posts, and run_queued then skips tasks while release_queued still
 * frees each one.
 */
#include "app/gtk/gtk_main_thread.hpp"

#include <glib.h>

namespace qm::app::gtk {

namespace {

struct Queued {
    GtkMainThread* owner;
    Task task;
};

gboolean run_queued(gpointer data)
{
    auto* queued = static_cast<Queued*>(data);
    if (!queued->owner->closed())
        queued->task();
    return G_SOURCE_REMOVE;
}

void release_queued(gpointer data)
{
    delete static_cast<Queued*>(data);
}

}

GtkMainThread::GtkMainThread()
    : m_main(std::this_thread::get_id())
{
}

bool GtkMainThread::post(Task task)
{
    if (is_main_thread()) {
        if (m_closed.load())
            return false;
        task();
        return true;
    }
    // The lock makes the closed check and the attach one step against close(), so no source is
    // attached after close() has started draining.
    std::lock_guard lock(m_mutex);
    if (m_closed.load())
        return false;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_queued, new Queued { this, std::move(task) }, release_queued);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return true;
}

bool GtkMainThread::is_main_thread() const
{
    return std::this_thread::get_id() == m_main;
}

void GtkMainThread::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    // Every source queued before the mark now runs as a release.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

}
