#include "app/app.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "app/watcher.hpp"
#include "dispatch.hpp"

namespace qm::app {

struct App::Runtime {
    // At least four workers even on two cores: a search or a large import
    // must not hold up every other command.
    static size_t command_threads() { return std::max<size_t>(4, std::thread::hardware_concurrency()); }

    asio::thread_pool commands { command_threads() };
    asio::thread_pool waiting { 4 };
    asio::thread_pool blocking { 2 };
    // Pictures: a page with many of them must not start a thread each.
    static constexpr size_t k_picture_threads = 8;
    static constexpr size_t k_picture_backlog = 256;
    asio::thread_pool pictures { k_picture_threads };
    std::atomic<size_t> pictures_pending { 0 };

    std::mutex mutex;
    std::condition_variable idle;
    size_t in_flight = 0;
};

App::App(Platform platform, DispatchFn dispatch)
    : m_platform(platform)
    , m_own_dispatch(!dispatch)
    , m_dispatch(dispatch ? std::move(dispatch) : DispatchFn(&qm::dispatch))
    , m_runtime(std::make_unique<Runtime>())
{
}

App::~App()
{
    m_runtime->commands.join();
    m_runtime->waiting.join();
    m_runtime->blocking.join();
    m_runtime->pictures.join();
    // The watcher's thread sends events through this handle: stop it first.
    if (auto* slot = m_state.watch_slot.get()) {
        std::lock_guard lock(slot->mutex);
        slot->watcher.reset();
    }
}

Result<nlohmann::json> App::dispatch(Workspace& workspace, std::string_view operation, nlohmann::json args) const
{
    return m_dispatch(workspace, operation, std::move(args));
}

Result<void> App::dispatch_text(Workspace& workspace, std::string_view operation, nlohmann::json args,
    std::function<void(std::string_view)> const& sink) const
{
    if (m_own_dispatch)
        return qm::dispatch_text(workspace, operation, std::move(args), sink);
    auto value = TRY(m_dispatch(workspace, operation, std::move(args)));
    sink(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return {};
}

void App::spawn(TaskPool pool, Task task)
{
    {
        std::lock_guard lock(m_runtime->mutex);
        ++m_runtime->in_flight;
    }
    auto& executor = pool == TaskPool::Commands ? m_runtime->commands
        : pool == TaskPool::Waiting             ? m_runtime->waiting
                                                : m_runtime->blocking;
    asio::post(executor, [this, task = std::move(task)]() mutable {
        // The last boundary: a throw must not take the worker down. Releasing
        // the task releases the resolver it holds, which answers the page.
        try {
            task();
        } catch (...) {
            std::fputs("[quillmere] a task ended abnormally\n", stderr);
        }
        task = Task();
        std::lock_guard lock(m_runtime->mutex);
        if (--m_runtime->in_flight == 0)
            m_runtime->idle.notify_all();
    });
}

void App::spawn_blocking(Task task)
{
    // Not counted in flight: the command that waits for it is.
    asio::post(m_runtime->blocking, std::move(task));
}

bool App::spawn_picture(Task task)
{
    auto& runtime = *m_runtime;
    if (runtime.pictures_pending.fetch_add(1) >= Runtime::k_picture_threads + Runtime::k_picture_backlog) {
        --runtime.pictures_pending;
        return false;
    }
    asio::post(runtime.pictures, [&runtime, task = std::move(task)]() mutable {
        try {
            task();
        } catch (...) {
        }
        task = Task();
        --runtime.pictures_pending;
    });
    return true;
}

void App::wait_for_tasks()
{
    std::unique_lock lock(m_runtime->mutex);
    m_runtime->idle.wait(lock, [&] { return m_runtime->in_flight == 0; });
}

}
