#include "app/workspace_commands.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <malloc.h>

#include "app/forward.hpp"
#include "app/ws_lock.hpp"
#include "json_text.hpp"
#include "library.hpp"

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

// A piece's rows: a few MB of text, so that the copies the reply makes on its
// way to the page stay small beside the listing itself.
constexpr size_t k_piece_bytes = size_t(2) << 20;

// The main page's own request for the whole listing in pieces: {"part":
// "pieces"} lists and answers the first piece; {"part": "pieces", "listing":
// N, "from": K} the piece of listing N that begins at note K.
struct PieceRequest {
    std::optional<uint64_t> listing;
    size_t from = 0;
};

bool asks_for_pieces(PageArgs const& args)
{
    return args && args->is_object() && args->contains("part") && (*args)["part"] == "pieces";
}

Result<PieceRequest> piece_request(Json const& args)
{
    auto invalid = [] {
        return fail("invalid_args", R"(expected {"part": "pieces"} or {"part": "pieces", "listing": N, "from": K})");
    };
    if (args.size() == 1)
        return PieceRequest {};
    auto listing = args.find("listing");
    auto from = args.find("from");
    if (args.size() != 3 || listing == args.end() || from == args.end() || !listing->is_number_unsigned()
        || !from->is_number_unsigned())
        return invalid();
    return PieceRequest { listing->get<uint64_t>(), from->get<size_t>() };
}

// {"listing": N, "next": K or null, "folders": [...] (the first piece only),
// "notes": [...]}, or null once listing N was let go. The piece that reaches
// the last note lets the listing go.
Result<WholeReply> tree_list_piece(App& app, Ws& ws, Json const& args)
{
    auto request = TRY(piece_request(args));
    auto& held = app.state().held_listings;
    std::shared_ptr<TreeListing const> listing;
    uint64_t id = 0;
    if (request.listing) {
        id = *request.listing;
        listing = held.find(id);
        if (!listing)
            return WholeReply { std::string(Resolver::reply_prefix) + "null}" };
    } else {
        TRY_VOID(run_locked(app, ws, [&](Workspace& workspace) -> Result<void> {
            auto made = held.hold(TRY(list_tree(workspace)));
            id = made.id;
            listing = std::move(made.listing);
            return {};
        }));
        // What the walk's eight threads freed stays in their own allocator
        // arenas, where the main thread's copies of the pieces cannot reuse
        // it: given back, it is tens of MB less at 100,000 notes.
        malloc_trim(0);
    }
    size_t const from = std::min(request.from, listing->note_count());
    size_t const to = listing->piece_end(from, k_piece_bytes);
    bool const last = to == listing->note_count();
    std::string reply(Resolver::reply_prefix);
    reply.reserve(k_piece_bytes + k_piece_bytes / 4);
    reply += fmt::format(R"({{"listing":{},"next":{},)", id, last ? std::string("null") : std::to_string(to));
    AsciiJson ascii(reply);
    listing->write_piece(from, to, [&](std::string_view piece) { ascii.append(piece); });
    ascii.finish();
    reply += "}}";
    if (last)
        held.release(id);
    return WholeReply { std::move(reply) };
}

// Written straight into the reply: at 100,000 notes a tree of JSON values
// would hold eight times the answer's bytes. In ASCII, the page's engine
// holds the reply, on each side, in one byte a character: titles in other
// scripts would make it two for the whole of it.
Result<WholeReply> tree_list(App& app, Ws& ws, PageArgs&& args)
{
    if (asks_for_pieces(args))
        return tree_list_piece(app, ws, *args);
    std::string reply(Resolver::reply_prefix);
    AsciiJson ascii(reply);
    TRY_VOID(run_op_text(app, ws, "treeList", std::move(args), [&](std::string_view piece) { ascii.append(piece); }));
    ascii.finish();
    reply += '}';
    return WholeReply { std::move(reply) };
}

// Its own entry: a successful write is published to whoever follows the settings.
Result<Json> settings_set(App& app, Ws& ws, PageArgs&& args)
{
    return run_settings_set(app, ws, std::move(args));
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
    task_command("settings_set", "settingsSet", typed<as_sent, settings_set>),
};
static_assert(k_workspace_commands.size() == 26);

}

std::span<CommandSpec const> workspace_commands()
{
    return k_workspace_commands;
}

}
