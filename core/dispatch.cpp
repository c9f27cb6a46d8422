#include "dispatch.hpp"

#include <array>

#include <fmt/format.h>

#include "args.hpp"
#include "library.hpp"
#include "search.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

using Json = nlohmann::json;
using Handler = Result<Json> (*)(Workspace&, Json&&);

Result<Json> not_built(std::string_view operation)
{
    return fail("not_implemented", fmt::format("{} is not built yet", operation));
}

template<typename Record>
Result<Json> decode_then_stub(std::string_view operation, Json const& args)
{
    TRY(decode_args<Record>(args));
    return not_built(operation);
}

Result<Json> no_args_then_stub(std::string_view operation, Json const& args)
{
    TRY_VOID(expect_no_args(args, operation));
    return not_built(operation);
}

struct Operation {
    std::string_view name;
    Handler run;
};

// Each entry decodes its arguments before any file is touched, then runs the work.
constexpr std::array k_operations = {
    Operation { "workspaceInfo", [](Workspace& ws, Json&& args) -> Result<Json> {
        TRY_VOID(expect_no_args(args, "workspaceInfo"));
        auto info = TRY(ensure_inbox(ws));
        return Json { { "created", info.created } };
    } },
    Operation { "treeList", [](Workspace& ws, Json&& args) -> Result<Json> {
        TRY_VOID(expect_no_args(args, "treeList"));
        return Json(TRY(list_tree(ws)));
    } },
    Operation { "noteRead", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<PathArgs>(args));
        return Json(TRY(read_note(ws, decoded)));
    } },
    Operation { "noteCreate", [](Workspace&, Json&& args) { return decode_then_stub<CreateArgs>("noteCreate", args); } },
    Operation { "noteSave", [](Workspace&, Json&& args) { return decode_then_stub<SaveArgs>("noteSave", args); } },
    Operation { "noteRename", [](Workspace&, Json&& args) { return decode_then_stub<RenameArgs>("noteRename", args); } },
    Operation { "noteSetTitle", [](Workspace&, Json&& args) { return decode_then_stub<SetTitleArgs>("noteSetTitle", args); } },
    Operation { "noteMove", [](Workspace&, Json&& args) { return decode_then_stub<MoveArgs>("noteMove", args); } },
    Operation { "noteTrash", [](Workspace&, Json&& args) { return decode_then_stub<PathArgs>("noteTrash", args); } },
    Operation { "noteDiscardEmpty", [](Workspace&, Json&& args) { return decode_then_stub<PathArgs>("noteDiscardEmpty", args); } },
    Operation { "trashRestore", [](Workspace&, Json&& args) { return decode_then_stub<IdArgs>("trashRestore", args); } },
    Operation { "trashList", [](Workspace&, Json&& args) { return no_args_then_stub("trashList", args); } },
    Operation { "trashPurge", [](Workspace&, Json&& args) { return decode_then_stub<IdArgs>("trashPurge", args); } },
    Operation { "trashEmpty", [](Workspace&, Json&& args) { return no_args_then_stub("trashEmpty", args); } },
    Operation { "folderCreate", [](Workspace&, Json&& args) { return decode_then_stub<FolderCreateArgs>("folderCreate", args); } },
    Operation { "folderRename", [](Workspace&, Json&& args) { return decode_then_stub<FolderRenameArgs>("folderRename", args); } },
    Operation { "folderMove", [](Workspace&, Json&& args) { return decode_then_stub<FolderMoveArgs>("folderMove", args); } },
    Operation { "folderTrash", [](Workspace&, Json&& args) { return decode_then_stub<PathArgs>("folderTrash", args); } },
    Operation { "stateGet", [](Workspace&, Json&& args) { return no_args_then_stub("stateGet", args); } },
    Operation { "statePin", [](Workspace&, Json&& args) { return decode_then_stub<PinArgs>("statePin", args); } },
    Operation { "stateSetTarget", [](Workspace&, Json&& args) { return decode_then_stub<TargetArgs>("stateSetTarget", args); } },
    Operation { "search", [](Workspace& ws, Json&& args) -> Result<Json> {
        auto decoded = TRY(decode_args<SearchArgs>(args));
        return search_result_json(TRY(search_notes(ws, decoded)));
    } },
    Operation { "assetImport", [](Workspace&, Json&& args) { return decode_then_stub<AssetImportArgs>("assetImport", args); } },
    Operation { "assetCopy", [](Workspace&, Json&& args) { return decode_then_stub<AssetCopyArgs>("assetCopy", args); } },
    Operation { "settingsGet", [](Workspace&, Json&& args) { return no_args_then_stub("settingsGet", args); } },
    Operation { "settingsSet", [](Workspace&, Json&&) { return not_built("settingsSet"); } },
};

constexpr auto k_names = [] {
    std::array<std::string_view, k_operations.size()> names {};
    for (size_t i = 0; i < k_operations.size(); ++i)
        names[i] = k_operations[i].name;
    return names;
}();

}

Result<void> expect_no_args(Json const& args, std::string_view operation)
{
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
    return k_names;
}

Result<Json> dispatch(Workspace& workspace, std::string_view operation, Json args)
{
    if (args.is_null())
        args = Json::object();
    for (auto const& entry : k_operations) {
        if (entry.name == operation)
            return entry.run(workspace, std::move(args));
    }
    return fail("unknown_method", fmt::format("unknown method {}", quoted_form(operation)));
}

}
