#include "app/capture/commands.hpp"

#include <array>
#include <cmath>
#include <future>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/capture/capture_args.hpp"
#include "app/capture/draft.hpp"
#include "app/capture/hotkey.hpp"
#include "app/capture/panel.hpp"
#include "app/events.hpp"
#include "app/lifecycle.hpp"
#include "app/ws_lock.hpp"
#include "errors.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

void reject(BridgeCall& call, CommandError error)
{
    call.resolver.reject(to_json_text(error_to_json(std::move(error))));
}

// The command's "args", or the shell's plain refusal of an unreadable payload.
std::optional<std::optional<Json>> arguments(CommandSpec const& entry, BridgeCall& call)
{
    auto args = read_args(entry.name, call.payload);
    if (!args) {
        call.resolver.reject_plain(args.error());
        return std::nullopt;
    }
    return std::move(*args);
}

void show(App& app, CommandSpec const& entry, BridgeCall& call)
{
    if (!arguments(entry, call))
        return;
    show_capture(app);
    call.resolver.resolve("null");
}

void hide(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto args = arguments(entry, call);
    if (!args)
        return;
    auto hide = decode_hide_args(*args);
    if (!hide) {
        reject(call, std::move(hide).error());
        return;
    }
    hide_capture(app);
    if (hide->saved) {
        // The page wrote the note itself, so the watcher keeps quiet about it: the main window learns of it here.
        (void)emit_to_main(app, "workspace-changed", Json { { "paths", Json::array({ *hide->saved }) } });
        if (hide->open) {
            show_main_window(app);
            (void)emit_to_main(app, "capture-open", Json { { "path", *hide->saved } });
        }
    }
    call.resolver.resolve("null");
}

void resize(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto args = arguments(entry, call);
    if (!args)
        return;
    auto resize = decode_resize_args(*args);
    if (!resize) {
        reject(call, std::move(resize).error());
        return;
    }
    double height = resize->height;
    if (std::isfinite(height) && height > 0)
        (void)app.main().post([&app, height] { set_capture_height(app, height); });
    call.resolver.resolve("null");
}

// The draft's path, read under the workspace lock and used after it is released.
struct DraftPlace {
    std::string path;
    fs::FileSystem* files = nullptr;
};

std::optional<DraftPlace> draft_place(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* ws = app.state().ws.get();
    if (!ws) {
        call.resolver.reject_plain(fmt::format("state not managed for field `ws` on command `{}`", entry.name));
        return std::nullopt;
    }
    auto guard = lock_ws(*ws);
    if (!guard) {
        reject(call, std::move(guard).error());
        return std::nullopt;
    }
    auto& workspace = guard->workspace();
    return DraftPlace { capture_draft_path(workspace.settings_path), &workspace.fs() };
}

void draft_get(App& app, CommandSpec const& entry, BridgeCall& call)
{
    if (!arguments(entry, call))
        return;
    auto place = draft_place(app, entry, call);
    if (!place)
        return;
    call.resolver.resolve(to_json_text(Json { { "text", read_capture_draft(*place->files, place->path) } }));
}

void draft_set(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto args = arguments(entry, call);
    if (!args)
        return;
    auto draft = decode_draft_args(*args);
    if (!draft) {
        reject(call, std::move(draft).error());
        return;
    }
    auto place = draft_place(app, entry, call);
    if (!place)
        return;
    if (auto written = write_capture_draft(*place->files, place->path, draft->text); !written) {
        reject(call, std::move(written).error());
        return;
    }
    call.resolver.resolve("null");
}

// Whether the capture shortcut the settings name is registered, read by the
// main window at start; later applies send "capture-hotkey" themselves.
void hotkey_status_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    if (!arguments(entry, call))
        return;
    auto* state = app.state().get<HotkeyState>();
    if (!state) {
        call.resolver.reject_plain(fmt::format("state not managed for field `hotkey` on command `{}`", entry.name));
        return;
    }
    std::lock_guard lock(state->mutex);
    call.resolver.resolve(to_json_text(hotkey_status(*state)));
}

using PasteAnswer = std::optional<std::string>;

// The clipboard answers on the main thread, maybe later; the worker waits on a
// one-shot channel that a dropped request closes.
void paste_text(App& app, CommandSpec const& entry, BridgeCall& call)
{
    if (!arguments(entry, call))
        return;
    auto* reader = app.platform().clipboard_reader;
    std::promise<PasteAnswer> reply;
    auto answer = reply.get_future();
    bool posted = app.main().post([reader, reply = std::move(reply)]() mutable {
        if (!reader)
            return; // closes the channel
        auto shared = std::make_shared<std::promise<PasteAnswer>>(std::move(reply));
        reader->request_text([shared](PasteAnswer text) { shared->set_value(std::move(text)); });
    });
    if (!posted) {
        reject(call, io_error_message("the event loop has ended"));
        return;
    }
    PasteAnswer text;
    try {
        text = answer.get();
    } catch (std::future_error const&) {
        reject(call, io_error_message("receiving on a closed channel"));
        return;
    }
    call.resolver.resolve(to_json_text(Json { { "text", text ? Json(*text) : Json() } }));
}

constexpr std::array k_commands = {
    task_command("capture_show", "captureShow", show),
    task_command("capture_hide", "", hide),
    task_command("capture_resize", "", resize),
    task_command("capture_draft_get", "", draft_get),
    task_command("capture_draft_set", "", draft_set),
    task_command("capture_paste_text", "", paste_text, TaskPool::Waiting),
    task_command("capture_hotkey_status", "", hotkey_status_command),
};

}

std::span<CommandSpec const> capture_commands()
{
    return k_commands;
}

}
