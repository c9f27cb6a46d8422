/*
 * Runs workspace work while holding the workspace lock, then starts the watcher after the lock is
 * released. Settings writes publish the settings read before the write together with those it
 * produced.
 */
#include "app/forward.hpp"

#include "app/app.hpp"
#include "app/topics.hpp"
#include "app/watcher.hpp"
#include "app/ws_lock.hpp"

namespace qm::app {

namespace {

template<typename T>
Result<T> under_lock(App& app, Ws& ws, std::function<Result<T>(Workspace&)> const& work)
{
    Result<T> result;
    {
        // A lock failure returns here through TRY, so the watcher is not started; the guard ends
        // with this block, before start_watcher runs.
        auto guard = TRY(lock_ws(ws));
        result = work(guard.workspace());
    }
    start_watcher(app);
    return result;
}

}

Result<nlohmann::json> run_op(App& app, Ws& ws, std::string_view operation, std::optional<nlohmann::json> args)
{
    return under_lock<nlohmann::json>(app, ws, [&](Workspace& workspace) {
        return app.dispatch(workspace, operation, args ? std::move(*args) : nlohmann::json());
    });
}

Result<void> run_locked(App& app, Ws& ws, std::function<Result<void>(Workspace&)> const& work)
{
    return under_lock<void>(app, ws, work);
}

Result<void> run_op_text(App& app, Ws& ws, std::string_view operation, std::optional<nlohmann::json> args,
    std::function<void(std::string_view)> const& sink)
{
    return under_lock<void>(app, ws, [&](Workspace& workspace) {
        return app.dispatch_text(workspace, operation, args ? std::move(*args) : nlohmann::json(), sink);
    });
}

Result<Settings> write_settings(App& app, Workspace& workspace, nlohmann::json changes)
{
    // With null as an empty object, a call that changes nothing still writes and publishes.
    if (changes.is_null())
        changes = nlohmann::json::object();
    // A first read that fails publishes default Settings as the previous ones.
    auto before = load_settings(workspace.fs(), workspace.settings_path);
    auto after = TRY(update_settings(workspace.fs(), workspace.settings_path, changes));
    // The write read the same file a moment later: only a change from outside
    // can have made the first read fail where the second succeeded.
    app.state().topics.settings_changed.publish({ before ? std::move(*before) : Settings {}, after });
    return after;
}

Result<nlohmann::json> run_settings_set(App& app, Ws& ws, std::optional<nlohmann::json> args)
{
    return under_lock<nlohmann::json>(app, ws, [&](Workspace& workspace) -> Result<nlohmann::json> {
        return settings_json(TRY(write_settings(app, workspace, args ? std::move(*args) : nlohmann::json())));
    });
}

}
