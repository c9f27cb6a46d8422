#include "app/workspace_commands.hpp"

#include <array>

#include "app/forward.hpp"
#include "app/ws_lock.hpp"
#include "json_text.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

// One workspace operation and its arguments, as the page sent them: the
// page's method name is the operation's.
struct Operation {
    std::string_view name;
    PageArgs args;
};

Result<Operation> operation_of(PageArgs&& args, CallSource const& source)
{
    return Operation { source.entry.method, std::move(args) };
}

// The arguments move on to the library: a note's content is never copied on the way.
Result<Json> forward(App& app, Ws& ws, Operation&& operation)
{
    return run_op(app, ws, operation.name, std::move(operation.args));
}

// Written straight into the reply: at 100,000 notes a tree of JSON values
// would hold eight times the answer's bytes. In ASCII, the page's engine
// holds the reply, on each side, in one byte a character: titles in other
// scripts would make it two for the whole of it.
Result<WholeReply> tree_list(App& app, Ws& ws, PageArgs&& args)
{
    std::string reply(Resolver::reply_prefix);
    AsciiJson ascii(reply);
    TRY_VOID(run_op_text(app, ws, "treeList", std::move(args), [&](std::string_view piece) { ascii.append(piece); }));
    ascii.finish();
    reply += '}';
    return WholeReply { std::move(reply) };
}

constexpr auto forwarded = typed<operation_of, forward>;

constexpr std::array k_workspace_commands = {
    task_command("workspace_info", "workspaceInfo", forwarded),
    task_command("tree_list", "treeList", typed<as_sent, tree_list>),
    task_command("note_read", "noteRead", forwarded),
    task_command("note_create", "noteCreate", forwarded),
    task_command("note_save", "noteSave", forwarded),
    task_command("note_rename", "noteRename", forwarded),
    task_command("note_set_title", "noteSetTitle", forwarded),
    task_command("note_move", "noteMove", forwarded),
    task_command("note_trash", "noteTrash", forwarded),
    task_command("note_discard_empty", "noteDiscardEmpty", forwarded),
    task_command("trash_restore", "trashRestore", forwarded),
    task_command("trash_list", "trashList", forwarded),
    task_command("trash_purge", "trashPurge", forwarded),
    task_command("trash_empty", "trashEmpty", forwarded),
    task_command("folder_create", "folderCreate", forwarded),
    task_command("folder_rename", "folderRename", forwarded),
    task_command("folder_move", "folderMove", forwarded),
    task_command("folder_trash", "folderTrash", forwarded),
    task_command("state_get", "stateGet", forwarded),
    task_command("state_pin", "statePin", forwarded),
    task_command("state_set_target", "stateSetTarget", forwarded),
    task_command("search", "search", forwarded),
    task_command("asset_import", "assetImport", forwarded),
    task_command("asset_copy", "assetCopy", forwarded),
    task_command("settings_get", "settingsGet", forwarded),
    task_command("settings_set", "settingsSet", forwarded),
};
static_assert(k_workspace_commands.size() == 26);

}

std::span<CommandSpec const> workspace_commands()
{
    return k_workspace_commands;
}

}
