#include "app/capture/hotkey.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/capture/state.hpp"
#include "settings.hpp"
#include "app/desktop/tray.hpp"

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

}

void apply_capture_hotkey(App& app, std::string const& text)
{
    auto* state = app.state().get<HotkeyState>();
    if (!state)
        missing("HotkeyState");
    {
        std::lock_guard lock(state->mutex);
        if (state->text == text)
            return;
        auto* shortcuts = app.platform().shortcuts;
        if (!shortcuts)
            missing("the global shortcut service");
        auto previous = std::exchange(state->text, std::nullopt);
        if (previous && is_valid_accelerator(*previous) && shortcuts->parses(*previous)) {
            if (auto removed = shortcuts->unregister_shortcut(*previous); !removed)
                diagnose(fmt::format("shortcut not unregistered: {}", removed.error()));
        }
        if (!is_valid_accelerator(text) || !shortcuts->parses(text)) {
            diagnose(fmt::format("shortcut {} is not a valid hotkey", text));
        } else if (auto added = shortcuts->register_shortcut(text); !added) {
            diagnose(fmt::format("shortcut {} not registered: {}", text, added.error()));
        } else {
            state->text = text;
        }
    }
    build_tray(app);
}

}
