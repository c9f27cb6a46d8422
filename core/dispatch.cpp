/*
 * Routes a named operation and its JSON arguments to the workspace function that does it, and
 * shapes the answer as JSON. dispatch looks the name up in a fixed table; each entry checks its
 * arguments and calls one core function. Missing arguments count as an empty object. dispatch_text
 * is the text path: it writes treeList's listing straight to the sink and serializes every other
 * answer. operation_names exposes the table's names in table order.
 */
#include "dispatch.hpp"

#include <array>

#include <fmt/format.h>

#include "args.hpp"
#include "assets.hpp"
#include "folders.hpp"
#include "library.hpp"
#include "notes.hpp"
#include "search.hpp"
#include "settings.hpp"
#include "state.hpp"
#include "trash.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

using Json = nlohmann::json;
using Handler = Result<Json> (*)(Workspace&, Json&&);

// Handler is a plain function pointer, so the captureless lambdas in the table convert to it and
// the table can be constexpr.
struct Operation {
    std::string_view name;
    Handler run;
};

// The whole listing; or, asked with the main page's own argument
// {"part": "top"}, the first part it draws its first screen from (null when
// the top level holds too many notes for a part to be quicker).
Result<std::optional<TreeListing>> tree_list(Workspace& ws, Json const& args)
{
    // Only an object with exactly the one key "part" equal to "top" takes this path;
    // {"part":"top","x":1} falls to expect_no_args and fails as invalid_args.
    if (args.is_object() && args.size() == 1 && args.contains("part") && args["part"] == "top")
        return list_tree_top(ws);
    TRY_VOID(expect_no_args(args, "treeList"));
    auto whole = TRY(list_tree(ws));
    // Wrapped so both paths share the optional type; only the top part can answer null.
    return std::optional<TreeListing>(std::move(whole));
}

// Each entry decodes its arguments before any file is touched, then runs the work.
constexpr std::array k_operations = {
    Operation { "workspaceInfo", [](Workspace& ws, Json&& args) -> Result<Json> {
        TRY_VOID(expect_no_args(args, "workspaceInfo"));
        auto info = TRY(ensure_inbox(ws));
        return Json { { "created", info.created } };
    } },
    Operation { "treeList", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto listing = TRY(tree_list(ws, args));
        // The listing's text is parsed back into JSON here; a null top part becomes a JSON null.
        return listing ? Json::parse(listing->text()) : Json();
    } },
    Operation { "noteRead", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<PathArgs>(args));
        return Json(TRY(read_note(ws, decoded)));
    } },
    Operation { "noteCreate", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<CreateArgs>(args));
        auto created = TRY(create_note(ws, decoded));
        return Json { { "path", std::move(created.path) }, { "stamp", std::move(created.stamp) } };
    } },
    Operation { "noteSave", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<SaveArgs>(args));
        return Json(TRY(save_note(ws, decoded)));
    } },
    Operation { "noteRename", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<RenameArgs>(args));
        return path_result_json(TRY(rename_note(ws, decoded)));
    } },
    Operation { "noteSetTitle", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<SetTitleArgs>(args));
        return path_result_json(TRY(set_note_title(ws, decoded)));
    } },
    Operation { "noteMove", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<MoveArgs>(args));
        return path_result_json(TRY(move_note(ws, decoded)));
    } },
    Operation { "noteTrash", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<PathArgs>(args));
        auto id = TRY(trash_note(ws, decoded));
        return Json { { "id", std::move(id) } };
    } },
    Operation { "noteDiscardEmpty", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<PathArgs>(args));
        // Outside the braces: a TRY that returns mid-initializer skips the temporaries' destructors.
        bool removed = TRY(discard_empty_note(ws, decoded));
        return Json { { "removed", removed } };
    } },
    Operation { "trashRestore", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<IdArgs>(args));
        return path_result_json(TRY(restore_trash_item(ws, decoded)));
    } },
    Operation { "trashList", [](Workspace& ws, Json&& args) -> Result<Json> {
        TRY_VOID(expect_no_args(args, "trashList"));
        auto items = TRY(list_trash(ws));
        return Json { { "items", std::move(items) } };
    } },
    Operation { "trashPurge", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<IdArgs>(args));
        TRY_VOID(purge_trash_item(ws, decoded));
        return Json::object();
    } },
    Operation { "trashEmpty", [](Workspace& ws, Json&& args) -> Result<Json> {
        TRY_VOID(expect_no_args(args, "trashEmpty"));
        TRY_VOID(empty_trash(ws));
        return Json::object();
    } },
    Operation { "folderCreate", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<FolderCreateArgs>(args));
        return path_result_json(TRY(create_folder(ws, decoded)));
    } },
    Operation { "folderRename", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<FolderRenameArgs>(args));
        return path_result_json(TRY(rename_folder(ws, decoded)));
    } },
    Operation { "folderMove", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<FolderMoveArgs>(args));
        return path_result_json(TRY(move_folder(ws, decoded)));
    } },
    Operation { "folderTrash", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<PathArgs>(args));
        auto id = TRY(trash_folder(ws, decoded));
        return Json { { "id", std::move(id) } };
    } },
    Operation { "stateGet", [](Workspace& ws, Json&& args) -> Result<Json> {
        TRY_VOID(expect_no_args(args, "stateGet"));
        return state_json(TRY(get_state(ws)));
    } },
    Operation { "statePin", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<PinArgs>(args));
        return state_json(TRY(pin_note(ws, decoded.path, decoded.pinned)));
    } },
    Operation { "stateSetTarget", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<TargetArgs>(args));
        return state_json(TRY(set_target(ws, decoded.path, decoded.target)));
    } },
    Operation { "search", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<SearchArgs>(args));
        return search_result_json(TRY(search_notes(ws, decoded)));
    } },
    Operation { "assetImport", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<AssetImportArgs>(args));
        return path_result_json(TRY(import_asset(ws, decoded)));
    } },
    Operation { "assetCopy", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<AssetCopyArgs>(args));
        auto content = TRY(copy_assets(ws, decoded));
        return Json { { "content", std::move(content) } };
    } },
    Operation { "settingsGet", [](Workspace& ws, Json&& args) -> Result<Json> {
        TRY_VOID(expect_no_args(args, "settingsGet"));
        return settings_json(TRY(load_settings(ws.fs(), ws.settings_path)));
    } },
    Operation { "settingsSet", [](Workspace& ws, Json&& args) -> Result<Json> {
        // Unlike the other entries, the raw arguments go to update_settings as they are; no
        // decoding happens in this table.
        return settings_json(TRY(update_settings(ws.fs(), ws.settings_path, args)));
    } },
};

// Built at compile time from the table, index for index, so the names list always matches what
// dispatch accepts.
constexpr auto k_names = [] {
    std::array<std::string_view, k_operations.size()> names {};
    for (size_t i = 0; i < k_operations.size(); ++i)
        names[i] = k_operations[i].name;
    return names;
}();

}

Result<void> expect_no_args(Json const& args, std::string_view operation)
{
    // Only an empty object passes; arrays, strings and numbers fail. A null never reaches here
    // from dispatch or dispatch_text, which turn it into {} first.
    if (args.is_object() && args.empty())
        return {};
    return fail("invalid_args", fmt::format("{} takes no arguments", operation));
}

Json path_result_json(std::string path)
{
    return Json { { "path", std::move(path) } };
}

std::span<std::string_view const> operation_names()
{
    // A view of the static table, valid for the whole run.
    return k_names;
}

Result<Json> dispatch(Workspace& workspace, std::string_view operation, Json args)
{
    // An absent argument value is treated as an empty object, so operations that take no arguments
    // also accept null.
    if (args.is_null())
        args = Json::object();
    // Linear scan in table order; the first entry with the name runs, and the arguments are moved
    // into it.
    for (auto const& entry : k_operations) {
        if (entry.name == operation)
            return entry.run(workspace, std::move(args));
    }
    // Reported with its own error code, separate from invalid_args.
    return fail("unknown_method", fmt::format("unknown method {}", quoted_form(operation)));
}

Result<void> dispatch_text(Workspace& workspace, std::string_view operation, Json args, TextSink const& sink)
{
    // treeList is handled before dispatch so the listing writes its own text to the sink instead
    // of being parsed into JSON and dumped again.
    if (operation == "treeList") {
        // Repeated here because this path does not go through dispatch.
        if (args.is_null())
            args = Json::object();
        // The same argument rules as the table's treeList entry: exactly {"part":"top"}, or no
        // arguments.
        auto listing = TRY(tree_list(workspace, args));
        if (listing)
            listing->write(sink);
        else
            sink("null");
        return {};
    }
    auto value = TRY(dispatch(workspace, operation, std::move(args)));
    // Compact output with non-ASCII kept as UTF-8; invalid UTF-8 in a string is replaced with
    // U+FFFD instead of making dump throw.
    sink(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    return {};
}

}
