#include "app/capture/hotkey.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/capture/state.hpp"
#include "app/events.hpp"
#include "app/platform/shortcuts.hpp"
#include "app/topics.hpp"
#include "settings.hpp"

namespace qm::app {

namespace {

void diagnose(std::string const& line)
{
    std::fputs(("[quillmere] " + line + "\n").c_str(), stderr);
}

[[noreturn]] void missing(char const* what)
{
    std::fprintf(stderr, "[quillmere] %s is not set up\n", what);
    std::abort();
}

// Whether a text the service refused last time is asked for again.
enum class Refusal { TryAgain, Keep };

void apply(App& app, std::string const& text, Refusal refusal)
{
    auto* state = app.state().get<HotkeyState>();
    if (!state)
        missing("HotkeyState");
    nlohmann::json status;
    std::optional<std::string> registered;
    {
        std::lock_guard lock(state->mutex);
        if (state->text == text)
            return;
        if (refusal == Refusal::Keep && state->refused && state->refused->text == text)
            return;
        auto* shortcuts = app.platform().shortcuts;
        if (!shortcuts)
            missing("the global shortcut service");
        auto previous = std::exchange(state->text, std::nullopt);
        state->refused.reset();
        if (previous && is_valid_accelerator(*previous) && shortcuts->parses(*previous)) {
            if (auto removed = shortcuts->unregister_shortcut(*previous); !removed)
                diagnose(fmt::format("shortcut not unregistered: {}", removed.error()));
        }
        if (!is_valid_accelerator(text) || !shortcuts->parses(text)) {
            diagnose(fmt::format("shortcut {} is not a valid hotkey", text));
            state->refused = HotkeyState::Refused { text, "invalid" };
        } else if (auto added = shortcuts->register_shortcut(text); !added) {
            diagnose(fmt::format("shortcut {} not registered: {}", text, added.error().message));
            bool taken = added.error().reason == ShortcutRefusal::Reason::Taken;
            state->refused = HotkeyState::Refused { text, taken ? "taken" : "unsupported" };
        } else {
            state->text = text;
        }
        status = hotkey_status(*state);
        registered = state->text;
    }
    app.state().topics.capture_shortcut_changed.publish({ std::move(registered) });
    // Before the main page has loaded nobody listens: it asks with
    // `capture_hotkey_status` once it does.
    (void)emit_to_main(app, k_capture_hotkey_event, status);
}

}

nlohmann::json hotkey_status(HotkeyState const& state)
{
    if (state.text)
        return { { "hotkey", *state.text }, { "active", true }, { "reason", nullptr } };
    if (state.refused)
        return { { "hotkey", state.refused->text }, { "active", false }, { "reason", state.refused->reason } };
    return { { "hotkey", nullptr }, { "active", false }, { "reason", nullptr } };
}

void apply_capture_hotkey(App& app, std::string const& text)
{
    apply(app, text, Refusal::TryAgain);
}

void follow_settings_in_capture(App& app)
{
    app.state().topics.settings_changed.subscribe([&app](SettingsChange const& change) {
        // Neither step waits, and neither failure reaches the writer. Most
        // writes leave the shortcut alone (each export saves its folder): one
        // the window manager keeps is asked for again only once the setting
        // names another, so the refusal is not repeated at every write.
        (void)app.main().post([&app, text = change.after.capture_hotkey] { apply(app, text, Refusal::Keep); });
        (void)emit(app, "settings-changed", settings_json(change.after), EventTarget::to("capture"));
    });
}

}
