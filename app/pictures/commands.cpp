#include "app/pictures/commands.hpp"

#include <array>

#include "app/forward.hpp"
#include "app/pictures/file_address.hpp"
#include "app/ws_lock.hpp"
#include "core/assets.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

struct FileImport {
    std::string note_dir;
    std::string path; // local and absolute
};

Result<FileImport> file_import_args(PageArgs&& args)
{
    auto usage = [] { return fail("invalid_args", "assetImportFile takes { noteDir, url }"); };
    if (!args || !args->is_object())
        return usage();
    auto note_dir = args->find("noteDir");
    auto url = args->find("url");
    if (note_dir == args->end() || url == args->end() || !note_dir->is_string() || !url->is_string())
        return usage();
    return FileImport { note_dir->get<std::string>(), TRY(local_file_path(url->get<std::string>())) };
}

// {path}: the dropped file stored as a pasted picture would be.
Result<Json> asset_import_file(App& app, Ws& ws, FileImport const& args)
{
    std::string stored;
    TRY_VOID(run_locked(app, ws, [&](Workspace& workspace) -> Result<void> {
        stored = TRY(import_asset_file(workspace, args.note_dir, args.path));
        return {};
    }));
    return Json { { "path", std::move(stored) } };
}

constexpr std::array k_picture_commands = {
    task_command("asset_import_file", "assetImportFile", typed<file_import_args, asset_import_file>),
};

}

std::span<CommandSpec const> picture_commands()
{
    return k_picture_commands;
}

}
