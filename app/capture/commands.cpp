#include "app/capture/commands.hpp"

#include <array>
#include <cmath>
#include <future>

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

template<>
struct ManagedField<HotkeyState> {
    static constexpr std::string_view name = "hotkey";
};

namespace {

using Json = nlohmann::json;

Result<Json> show(App& app, NoArgs const&)
{
    show_capture(app);
    return Json(nullptr);
}

Result<Json> hide_panel(App& app, HideArgs const& args)
{
    hide_capture(app);
    if (args.saved) {
        // The page wrote the note itself, so the watcher keeps quiet about it: the main window learns of it here.
        (void)emit_to_main(app, "workspace-changed", Json { { "paths", Json::array({ *args.saved }) } });
        if (args.open) {
            show_main_window(app);
            (void)emit_to_main(app, "capture-open", Json { { "path", *args.saved } });
        }
    }
    return Json(nullptr);
}

Result<Json> resize(App& app, ResizeArgs const& args)
{
    double height = args.height;
    if (std::isfinite(height) && height > 0)
        (void)app.main().post([&app, height] { set_capture_height(app, height); });
    return Json(nullptr);
}

// The draft's path, read under the workspace lock and used after it is released.
struct DraftPlace {
    std::string path;
    fs::FileSystem* files = nullptr;
};

Result<DraftPlace> draft_place(Ws& ws)
{
    auto guard = TRY(lock_ws(ws));
    auto& workspace = guard.workspace();
    return DraftPlace { capture_draft_path(workspace.settings_path), &workspace.fs() };
}

Result<Json> draft_get(App&, Ws& ws, NoArgs const&)
{
    auto place = TRY(draft_place(ws));
    return Json { { "text", read_capture_draft(*place.files, place.path) } };
}

Result<Json> draft_set(App&, Ws& ws, DraftArgs const& draft)
{
    auto place = TRY(draft_place(ws));
    TRY_VOID(write_capture_draft(*place.files, place.path, draft.text));
    return Json(nullptr);
}

// Whether the capture shortcut the settings name is registered, read by the
// main window at start; later applies send "capture-hotkey" themselves.
Result<Json> hotkey_status_command(App&, HotkeyState& state, NoArgs const&)
{
    std::lock_guard lock(state.mutex);
    return hotkey_status(state);
}

using PasteAnswer = std::optional<std::string>;

// The clipboard answers on the main thread, maybe later; the worker waits on a
// one-shot channel that a dropped request closes.
Result<Json> paste_text(App& app, NoArgs const&)
{
    auto* reader = app.platform().clipboard_reader;
    std::promise<PasteAnswer> reply;
    auto answer = reply.get_future();
    bool posted = app.main().post([reader, reply = std::move(reply)]() mutable {
        if (!reader)
            return; // closes the channel
        auto shared = std::make_shared<std::promise<PasteAnswer>>(std::move(reply));
        reader->request_text([shared](PasteAnswer text) { shared->set_value(std::move(text)); });
    });
    if (!posted)
        return fail(io_error_message("the event loop has ended"));
    PasteAnswer text;
    try {
        text = answer.get();
    } catch (std::future_error const&) {
        return fail(io_error_message("receiving on a closed channel"));
    }
    return Json { { "text", text ? Json(*text) : Json() } };
}

constexpr std::array k_capture_commands = {
    task_command("capture_show", "captureShow", typed<ignored, show>),
    task_command("capture_hide", "", typed<decode_hide_args, hide_panel>),
    task_command("capture_resize", "", typed<decode_resize_args, resize>),
    task_command("capture_draft_get", "", typed<ignored, draft_get>),
    task_command("capture_draft_set", "", typed<decode_draft_args, draft_set>),
    task_command("capture_paste_text", "", typed<ignored, paste_text>, TaskPool::Waiting),
    task_command("capture_hotkey_status", "", typed<ignored, hotkey_status_command>),
};

}

std::span<CommandSpec const> capture_commands()
{
    return k_capture_commands;
}

}
