#include "app/pictures/commands.hpp"

#include <array>

#include <fmt/format.h>

#include "app/forward.hpp"
#include "app/pictures/dropped_files.hpp"
#include "app/pictures/file_address.hpp"
#include "app/ws_lock.hpp"
#include "core/assets.hpp"
#include "core/unicode.hpp"

namespace qm::app {

template<>
struct ManagedField<DroppedFiles> {
    static constexpr std::string_view name = "dropped_files";
};

namespace {

using Json = nlohmann::json;

struct FileImport {
    std::string note_dir;
    std::string url;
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
    std::string address = url->get<std::string>();
    std::string path = TRY(local_file_path(address));
    return FileImport { note_dir->get<std::string>(), std::move(address), std::move(path) };
}

// {path}: the dropped file stored as a pasted picture would be. Only a file
// the window saw dropped is read: any other address is the page's own choice.
Result<Json> asset_import_file(App& app, Ws& ws, FileImport const& args)
{
    auto const* dropped = app.state().get<DroppedFiles>();
    if (!dropped || !dropped->holds(args.path))
        return fail("invalid_args", fmt::format("{} was not dropped onto the window", quoted_form(args.url)));
    std::string stored;
    TRY_VOID(run_locked(app, ws, [&](Workspace& workspace) -> Result<void> {
        stored = TRY(import_asset_file(workspace, args.note_dir, args.path));
        return {};
    }));
    return Json { { "path", std::move(stored) } };
}

// {urls}: the addresses of the last drop onto the main window, in the
// dropped order; empty before the first.
Result<Json> dropped_files(App&, DroppedFiles& dropped, NoArgs const&)
{
    return Json { { "urls", dropped.last() } };
}

constexpr std::array k_picture_commands = {
    task_command("asset_import_file", "assetImportFile", typed<file_import_args, asset_import_file>),
    task_command("dropped_files", "droppedFiles", typed<ignored, dropped_files>),
};

}

std::span<CommandSpec const> picture_commands()
{
    return k_picture_commands;
}

}
