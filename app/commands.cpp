#include "app/commands.hpp"

#include <array>
#include <exception>
#include <unordered_map>

#include <fmt/format.h>

#include "app/builtins.hpp"
#include "app/forward.hpp"
#include "app/titlebar.hpp"
#include "app/ws_lock.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

constexpr CommandSpec workspace(std::string_view name, std::string_view operation)
{
    return { name, ArgStyle::Args, false, TaskPool::Commands, Work::Workspace, operation };
}

constexpr CommandSpec later(std::string_view name, TaskPool pool = TaskPool::Commands, ArgStyle args = ArgStyle::Args)
{
    return { name, args, false, pool, Work::NotBuilt, {} };
}

constexpr auto Waiting = TaskPool::Waiting;

constexpr std::array k_commands = {
    workspace("workspace_info", "workspaceInfo"),
    workspace("tree_list", "treeList"),
    workspace("note_read", "noteRead"),
    workspace("note_create", "noteCreate"),
    workspace("note_save", "noteSave"),
    workspace("note_rename", "noteRename"),
    workspace("note_set_title", "noteSetTitle"),
    workspace("note_move", "noteMove"),
    workspace("note_trash", "noteTrash"),
    workspace("note_discard_empty", "noteDiscardEmpty"),
    workspace("trash_restore", "trashRestore"),
    workspace("trash_list", "trashList"),
    workspace("trash_purge", "trashPurge"),
    workspace("trash_empty", "trashEmpty"),
    workspace("folder_create", "folderCreate"),
    workspace("folder_rename", "folderRename"),
    workspace("folder_move", "folderMove"),
    workspace("folder_trash", "folderTrash"),
    workspace("state_get", "stateGet"),
    workspace("state_pin", "statePin"),
    workspace("state_set_target", "stateSetTarget"),
    workspace("search", "search"),
    workspace("asset_import", "assetImport"),
    workspace("asset_copy", "assetCopy"),
    workspace("settings_get", "settingsGet"),
    workspace("settings_set", "settingsSet"),
    later("capture_show"),
    later("capture_hide"),
    later("capture_resize"),
    later("capture_draft_get"),
    later("capture_draft_set"),
    later("capture_paste_text", Waiting),
    later("export_destination", Waiting),
    later("export_pdf", Waiting),
    later("export_png", Waiting),
    later("export_reveal"),
    later("export_all", Waiting),
    CommandSpec { "export_job", ArgStyle::Args, true, TaskPool::Commands, Work::NotBuiltPlain, {} },
    CommandSpec { "export_report", ArgStyle::Args, true, TaskPool::Commands, Work::NotBuiltPlain, {} },
    later("tray_labels"),
    later("clipboard_write_html", Waiting),
    later("login_item_get"),
    later("login_item_set"),
    later("reveal_notices"),
    CommandSpec { "open_link", ArgStyle::Url, false, TaskPool::Commands, Work::NotBuiltPlain, {} },
    later("update_status"),
    later("update_check", Waiting),
    later("update_install", Waiting),
    later("support_status"),
    later("support_dismiss"),
    later("support_open"),
    later("app_relaunch", Waiting, ArgStyle::None),
    CommandSpec { "app_quit", ArgStyle::None, true, TaskPool::Commands, Work::Quit, {} },
    CommandSpec { "titlebar_double_click", ArgStyle::None, true, TaskPool::Commands, Work::TitlebarDoubleClick, {} },
};
static_assert(k_commands.size() == 54);

constexpr size_t k_shortest_name = 6;
constexpr size_t k_longest_name = 21;

std::string refusal(std::string_view convention, std::string_view command, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", convention, command, reason);
}

tl::expected<Json, std::string> parse_payload(std::string_view convention, std::string_view command, Payload const& payload)
{
    if (std::holds_alternative<RawBytes>(payload))
        return tl::unexpected(refusal(convention, command, "raw bytes where a JSON object was expected"));
    // No exceptions: whatever a page sends, it cannot unwind a task.
    auto parsed = Json::parse(std::get<std::string>(payload), nullptr, false);
    if (parsed.is_discarded())
        return tl::unexpected(refusal(convention, command, "the payload is not readable JSON"));
    return parsed;
}

// Reads what the command's convention asks for, so bad input is refused the
// same way whether or not the command is built yet.
std::optional<std::string> check_arguments(CommandSpec const& entry, Payload const& payload)
{
    switch (entry.args) {
    case ArgStyle::Args:
        if (auto args = read_args(entry.name, payload); !args)
            return args.error();
        return std::nullopt;
    case ArgStyle::Url:
        if (auto url = read_url(entry.name, payload); !url)
            return url.error();
        return std::nullopt;
    case ArgStyle::None:
        return std::nullopt;
    }
    return std::nullopt;
}

void answer_not_built(CommandSpec const& entry, BridgeCall& call)
{
    if (auto refused = check_arguments(entry, call.payload)) {
        call.resolver.reject_plain(*refused);
        return;
    }
    auto message = fmt::format("{} is not implemented yet", entry.name);
    if (entry.work == Work::NotBuiltPlain)
        call.resolver.reject_plain(message);
    else
        call.resolver.reject(to_json_text(error_to_json({ "not_implemented", std::move(message) })));
}

void answer_workspace_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* ws = app.state().ws.get();
    if (!ws) {
        call.resolver.reject_plain(fmt::format("state not managed for field `ws` on command `{}`", entry.name));
        return;
    }
    auto args = read_args(entry.name, call.payload);
    if (!args) {
        call.resolver.reject_plain(args.error());
        return;
    }
    auto result = run_op(app, *ws, entry.operation, std::move(*args));
    if (result)
        call.resolver.resolve(to_json_text(*result));
    else
        call.resolver.reject(to_json_text(error_to_json(std::move(result).error())));
}

void quit(App& app, BridgeCall& call)
{
    auto& process = *app.platform().process;
    if (!process.request_exit(0))
        process.exit_now(0);
    call.resolver.resolve("null");
}

void titlebar_double_click(App& app, BridgeCall& call)
{
    if (call.window_label.empty() || !call.alone_in_window || call.window_label != call.view_label) {
        call.resolver.reject_plain("titlebar_double_click needs a web view that is alone in its window");
        return;
    }
    auto& preferences = *app.platform().preferences;
    auto& windows = *app.platform().windows;
    auto const& label = call.window_label;
    tl::expected<void, std::string> done;
    switch (choose_titlebar_action(preferences.action_on_double_click(), preferences.miniaturize_on_double_click())) {
    case TitlebarAction::None:
        break;
    case TitlebarAction::Minimize:
        done = windows.minimize(label);
        break;
    case TitlebarAction::Zoom: {
        // A failed question counts as "not maximised".
        auto maximized = windows.is_maximized(label);
        done = maximized.value_or(false) ? windows.unmaximize(label) : windows.maximize(label);
        break;
    }
    }
    if (!done)
        call.resolver.reject_plain(done.error());
    else
        call.resolver.resolve("null");
}

void run_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    switch (entry.work) {
    case Work::Workspace:
        answer_workspace_command(app, entry, call);
        return;
    case Work::NotBuilt:
    case Work::NotBuiltPlain:
        answer_not_built(entry, call);
        return;
    case Work::Quit:
        quit(app, call);
        return;
    case Work::TitlebarDoubleClick:
        titlebar_double_click(app, call);
        return;
    }
}

// Every task and at-once command runs inside this boundary: whatever escapes
// the work answers the page with a plain string (a throw under the workspace
// lock has poisoned it on the way out).
void run_guarded(App& app, CommandSpec const& entry, BridgeCall& call)
{
    try {
        run_command(app, entry, call);
    } catch (std::exception const& error) {
        if (!call.resolver.answered())
            call.resolver.reject_plain(fmt::format("{} ended abnormally: {}", entry.name, error.what()));
    } catch (...) {
        if (!call.resolver.answered())
            call.resolver.reject_plain(fmt::format("{} ended abnormally", entry.name));
    }
}

}

std::span<CommandSpec const> command_table()
{
    return k_commands;
}

CommandSpec const* find_command(std::string_view name)
{
    if (name.size() < k_shortest_name || name.size() > k_longest_name)
        return nullptr;
    static auto const by_name = [] {
        std::unordered_map<std::string_view, CommandSpec const*> map;
        for (auto const& entry : k_commands)
            map.emplace(entry.name, &entry);
        return map;
    }();
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

tl::expected<std::optional<Json>, std::string> read_args(std::string_view command, Payload const& payload)
{
    auto parsed = parse_payload("args", command, payload);
    if (!parsed)
        return tl::unexpected(std::move(parsed).error());
    if (!parsed->is_object())
        return std::nullopt;
    auto it = parsed->find("args");
    if (it == parsed->end() || it->is_null())
        return std::nullopt;
    return std::optional<Json>(std::move(*it));
}

tl::expected<std::string, std::string> read_url(std::string_view command, Payload const& payload)
{
    auto parsed = parse_payload("url", command, payload);
    if (!parsed)
        return tl::unexpected(std::move(parsed).error());
    if (parsed->is_object()) {
        auto it = parsed->find("url");
        if (it != parsed->end() && it->is_string())
            return it->get<std::string>();
    }
    return tl::unexpected(refusal("url", command, "a top-level string `url` is required"));
}

bool command_handler(App& app, BridgeCall& call)
{
    auto const* entry = find_command(call.name);
    if (!entry)
        return false;
    if (entry->at_once) {
        run_guarded(app, *entry, call);
        return true;
    }
    app.spawn(entry->pool, [&app, entry, call = std::move(call)]() mutable { run_guarded(app, *entry, call); });
    return true;
}

void route_call(App& app, BridgeCall call)
{
    if (!call.page_uri.starts_with(k_app_origin)) {
        call.resolver.reject_plain(fmt::format("{} refused: only the application's own pages may call the host", quoted_form(call.name)));
        return;
    }
    if (call.kind == BridgeCall::Kind::Builtin) {
        run_builtin(app, call);
        return;
    }
    if (!command_handler(app, call))
        call.resolver.reject_plain(fmt::format("command {} not found", quoted_form(call.name)));
}

}
