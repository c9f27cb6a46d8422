#include "app/forward.hpp"

#include "app/app.hpp"
#include "app/capture/hotkey.hpp"
#include "app/events.hpp"
#include "app/watcher.hpp"
#include "app/ws_lock.hpp"

namespace qm::app {

namespace {

// Neither step waits, and neither failure reaches the page.
void follow_settings_change(App& app, nlohmann::json const& settings)
{
    if (settings.is_object()) {
        auto it = settings.find("captureHotkey");
        if (it != settings.end() && it->is_string()) {
            (void)app.main().post([&app, text = it->get<std::string>()] { apply_capture_hotkey(app, text); });
        }
    }
    (void)emit(app, "settings-changed", settings, EventTarget::to("capture"));
}

}

Result<nlohmann::json> run_op(App& app, Ws& ws, std::string_view operation, std::optional<nlohmann::json> args)
{
    Result<nlohmann::json> result;
    {
        auto guard = TRY(lock_ws(ws));
        result = app.dispatch(guard.workspace(), operation, args ? std::move(*args) : nlohmann::json());
    }
    start_watcher(app);
    if (result && operation == "settingsSet")
        follow_settings_change(app, *result);
    return result;
}

Result<void> run_op_text(App& app, Ws& ws, std::string_view operation, std::optional<nlohmann::json> args,
    std::function<void(std::string_view)> const& sink)
{
    Result<void> result;
    {
        auto guard = TRY(lock_ws(ws));
        result = app.dispatch_text(guard.workspace(), operation, args ? std::move(*args) : nlohmann::json(), sink);
    }
    start_watcher(app);
    return result;
}

}
