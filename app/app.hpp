#pragma once

// The application handle every host function takes: the platform, the
// managed state, the task runtime and the workspace dispatcher.

#include <functional>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/platform/oneshot.hpp"
#include "app/platform/platform.hpp"
#include "app/managed_state.hpp"
#include "result.hpp"

namespace qm::app {

using DispatchFn = std::function<Result<nlohmann::json>(Workspace&, std::string_view, nlohmann::json)>;

enum class TaskPool {
    // Workspace commands and everything that only computes.
    Commands,
    // Commands that wait on the main thread, a page or the network, so they
    // never starve the workspace commands of threads.
    Waiting,
    // Long work a command waits for: merging, rendering, copying the library.
    Blocking,
};

class App {
public:
    // `dispatch` is the workspace library's; tests put a faulty one in its place.
    explicit App(Platform platform, DispatchFn dispatch = {});
    // Lets the running tasks finish; queued ones still run.
    ~App();
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    [[nodiscard]] Platform const& platform() const { return m_platform; }
    [[nodiscard]] MainThread& main() const { return *m_platform.main; }
    [[nodiscard]] ManagedState& state() { return m_state; }

    [[nodiscard]] Result<nlohmann::json> dispatch(Workspace& workspace, std::string_view operation, nlohmann::json args) const;
    // As dispatch, the answer written to `sink` as compact JSON text: the listing
    // is never built as a tree of values. A dispatcher put in by a test is dumped.
    [[nodiscard]] Result<void> dispatch_text(Workspace& workspace, std::string_view operation, nlohmann::json args,
        std::function<void(std::string_view)> const& sink) const;

    // Runs the task on a worker of the pool and returns at once. The caller
    // catches what the task may throw (see commands.cpp).
    void spawn(TaskPool pool, Task task);

    // Runs `work` on the blocking pool and waits for it. Something thrown
    // there is io "{what} ended abnormally: {text}".
    template<typename T>
    [[nodiscard]] Result<T> run_blocking(std::string_view what, std::function<Result<T>()> work);

    // Runs a picture request on the bounded picture pool (8 workers). False,
    // with the task released unrun, when the pool's queue is full.
    [[nodiscard]] bool spawn_picture(Task task);

    // Blocks until every task spawned so far has ended. Tests only.
    void wait_for_tasks();

    // Main thread only. The page hides the main window itself once the saves of
    // a close request are flushed, which can be after the window was opened
    // again: that late hide must not take the reopened window away.
    void main_close_requested() { m_main_reopened = false; }
    void main_reopened() { m_main_reopened = true; }
    [[nodiscard]] bool main_reopened_since_close() const { return m_main_reopened; }

private:
    struct Runtime;

    void spawn_blocking(Task task);

    Platform m_platform;
    bool m_own_dispatch = false;
    bool m_main_reopened = false;
    DispatchFn m_dispatch;
    ManagedState m_state;
    std::unique_ptr<Runtime> m_runtime;
};

template<typename T>
Result<T> App::run_blocking(std::string_view what, std::function<Result<T>()> work)
{
    std::string name(what);
    auto [sender, receiver] = make_oneshot<Result<T>>();
    spawn_blocking([name, work = std::move(work), sender = std::move(sender)]() mutable {
        Result<T> result = fail("io", fmt::format("{} ended abnormally: the task was dropped", name));
        try {
            result = work();
        } catch (std::exception const& error) {
            result = fail("io", fmt::format("{} ended abnormally: {}", name, error.what()));
        } catch (...) {
            result = fail("io", fmt::format("{} ended abnormally: unknown exception", name));
        }
        sender.send(std::move(result));
    });
    auto outcome = receiver.wait();
    if (!outcome.value)
        return fail("io", fmt::format("{} ended abnormally: the task was dropped", name));
    return std::move(*outcome.value);
}

}
