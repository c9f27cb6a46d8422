/*
 * Keeps one Workspace behind a mutex. lock_ws takes that mutex off the main thread, refuses when
 * it is poisoned, and hands the held lock to a WsGuard. The guard's destructor poisons the Ws for
 * good if an exception began unwinding while the lock was held. copy_refs reads under the same
 * mutex, and the JSON helpers format errors and replies.
 */
#include "app/ws_lock.hpp"

#include <cassert>
#include <exception>

#include "app/platform/main_thread.hpp"

namespace qm::app {

Ws::Ws(Workspace workspace, MainThread const* main)
    : m_workspace(std::move(workspace))
    , m_main(main)
{
}

std::optional<Ws::Refs> Ws::copy_refs()
{
    std::lock_guard lock(m_mutex);
    if (m_poisoned.load())
        return std::nullopt;
    return Refs { m_workspace.root, m_workspace.own_writes };
}

WsGuard::WsGuard(Ws& ws, std::unique_lock<std::mutex> lock)
    : m_ws(&ws)
    , m_lock(std::move(lock))
    , m_unwinding_at_lock(std::uncaught_exceptions())
{
}

WsGuard::WsGuard(WsGuard&& other) noexcept
    : m_ws(other.m_ws)
    , m_lock(std::move(other.m_lock))
    , m_unwinding_at_lock(other.m_unwinding_at_lock)
{
}

WsGuard::~WsGuard()
{
    // An exception already in flight when the lock was taken does not count; a moved-from guard
    // owns no lock, so only the last owner can poison.
    if (m_lock.owns_lock() && std::uncaught_exceptions() > m_unwinding_at_lock)
        m_ws->m_poisoned.store(true);
}

Result<WsGuard> lock_ws(Ws& ws)
{
    assert(!(ws.m_main && ws.m_main->is_main_thread()) && "the main thread never takes the workspace lock");
    std::unique_lock lock(ws.m_mutex);
    // Checked after locking, so a poisoning that happened while this thread waited is still seen.
    if (ws.m_poisoned.load())
        return fail("internal", "workspace lock poisoned");
    return WsGuard(ws, std::move(lock));
}

nlohmann::json error_to_json(CommandError error)
{
    nlohmann::json object = nlohmann::json::object();
    object["code"] = std::move(error.code);
    object["message"] = std::move(error.message);
    return object;
}

nlohmann::json static_error_to_json(std::string_view code, std::string message)
{
    return error_to_json(CommandError { std::string(code), std::move(message) });
}

std::string to_json_text(nlohmann::json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}
