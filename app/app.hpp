#pragma once

// The application handle every host function takes: the platform, the
// managed state, the task runtime and the workspace dispatcher.

#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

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

    // Runs a picture request on the bounded picture pool (8 workers). False,
    // with the task released unrun, when the pool's queue is full.
    [[nodiscard]] bool spawn_picture(Task task);

    // Blocks until every task spawned so far has ended. Tests only.
    void wait_for_tasks();

private:
    struct Runtime;

    Platform m_platform;
    bool m_own_dispatch = false;
    DispatchFn m_dispatch;
    ManagedState m_state;
    std::unique_ptr<Runtime> m_runtime;
};

}
