#pragma once

// `Ws`, the workspace behind one mutex for the life of the process, and its
// lock. Work that ends abnormally while holding the lock marks it poisoned
// for good: every later lock answers "internal"/"workspace lock poisoned".

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "result.hpp"
#include "workspace.hpp"

namespace qm::app {

class MainThread;
class WsGuard;
class Ws;

[[nodiscard]] Result<WsGuard> lock_ws(Ws& ws);

class Ws {
public:
    // `main` lets debug builds assert that the main thread never takes the
    // lock: it would deadlock against a worker waiting on the main thread.
    explicit Ws(Workspace workspace, MainThread const* main = nullptr);

    // The root and the registry, copied under the lock but without the main
    // thread check: the watcher start copies them there at setup. None when
    // poisoned.
    struct Refs {
        std::string root;
        std::shared_ptr<OwnWriteRegistry> own_writes;
    };
    [[nodiscard]] std::optional<Refs> copy_refs();

    [[nodiscard]] bool poisoned() const { return m_poisoned.load(); }

private:
    friend class WsGuard;
    friend Result<WsGuard> lock_ws(Ws&);

    std::mutex m_mutex;
    std::atomic<bool> m_poisoned { false };
    Workspace m_workspace;
    [[maybe_unused]] MainThread const* m_main = nullptr; // read by the debug assertion only
};

// Gives access to the Workspace while it lives. Released on a thread that
// began unwinding after the lock was taken, it poisons the mutex.
class WsGuard {
public:
    WsGuard(WsGuard&& other) noexcept;
    WsGuard& operator=(WsGuard&&) = delete;
    ~WsGuard();

    [[nodiscard]] Workspace& workspace() { return m_ws->m_workspace; }

private:
    friend Result<WsGuard> lock_ws(Ws&);
    WsGuard(Ws& ws, std::unique_lock<std::mutex> lock);

    Ws* m_ws;
    std::unique_lock<std::mutex> m_lock;
    int m_unwinding_at_lock;
};

// {"code", "message"}, in that order.
[[nodiscard]] nlohmann::json error_to_json(CommandError error);
// The same object for an error whose code is a fixed text of the program.
[[nodiscard]] nlohmann::json static_error_to_json(std::string_view code, std::string message);

// The one way the host writes JSON: compact, and text that is not UTF-8
// is replaced rather than thrown about.
[[nodiscard]] std::string to_json_text(nlohmann::json const& value);

}
