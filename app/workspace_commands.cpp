#include "app/workspace_commands.hpp"

#include <array>

#include <fmt/format.h>

#include "app/forward.hpp"
#include "app/ws_lock.hpp"
#include "json_text.hpp"

namespace qm::app {

namespace {

// The page's method name is the workspace operation's.
void forward(App& app, CommandSpec const& entry, BridgeCall& call)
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
    if (entry.method == "treeList") {
        // Written straight into the reply: at 100,000 notes a tree of JSON values
        // would hold eight times the answer's bytes. In ASCII, the page's engine
        // holds the reply, on each side, in one byte a character: titles in other
        // scripts would make it two for the whole of it.
        std::string reply(Resolver::reply_prefix);
        AsciiJson ascii(reply);
        auto written = run_op_text(app, *ws, entry.method, std::move(*args), [&](std::string_view piece) { ascii.append(piece); });
        if (!written) {
            call.resolver.reject(to_json_text(error_to_json(std::move(written).error())));
            return;
        }
        ascii.finish();
        reply += '}';
        call.resolver.resolve_reply(std::move(reply));
        return;
    }
    auto result = run_op(app, *ws, entry.method, std::move(*args));
    if (result)
        call.resolver.resolve(to_json_text(*result));
    else
        call.resolver.reject(to_json_text(error_to_json(std::move(result).error())));
}

constexpr std::array k_commands = {
    task_command("workspace_info", "workspaceInfo", forward),
    task_command("tree_list", "treeList", forward),
    task_command("note_read", "noteRead", forward),
    task_command("note_create", "noteCreate", forward),
    task_command("note_save", "noteSave", forward),
    task_command("note_rename", "noteRename", forward),
    task_command("note_set_title", "noteSetTitle", forward),
    task_command("note_move", "noteMove", forward),
    task_command("note_trash", "noteTrash", forward),
    task_command("note_discard_empty", "noteDiscardEmpty", forward),
    task_command("trash_restore", "trashRestore", forward),
    task_command("trash_list", "trashList", forward),
    task_command("trash_purge", "trashPurge", forward),
    task_command("trash_empty", "trashEmpty", forward),
    task_command("folder_create", "folderCreate", forward),
    task_command("folder_rename", "folderRename", forward),
    task_command("folder_move", "folderMove", forward),
    task_command("folder_trash", "folderTrash", forward),
    task_command("state_get", "stateGet", forward),
    task_command("state_pin", "statePin", forward),
    task_command("state_set_target", "stateSetTarget", forward),
    task_command("search", "search", forward),
    task_command("asset_import", "assetImport", forward),
    task_command("asset_copy", "assetCopy", forward),
    task_command("settings_get", "settingsGet", forward),
    task_command("settings_set", "settingsSet", forward),
};
static_assert(k_commands.size() == 26);

}

std::span<CommandSpec const> workspace_commands()
{
    return k_commands;
}

}
