#include "folders.hpp"

#include <fmt/format.h>

#include "entry_files.hpp"
#include "errors.hpp"
#include "file_writes.hpp"
#include "own_writes.hpp"
#include "paths.hpp"
#include "state.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

// The key under which two folder paths are one: "Inbox", "INBOX" and a
// decomposed spelling all meet here.
std::string fold_key(std::string_view path)
{
    return to_lower_full(to_nfc(path));
}

std::optional<EntryId> entry_id(fs::FileSystem& files, std::string const& absolute)
{
    auto st = files.lstat(absolute);
    if (!st)
        return std::nullopt;
    return EntryId { st->device, st->inode };
}

// A folder carried whole leaves its old path empty and its entries as they
// were: a file another program then changes inside it is heard.
void record_folder_move(Workspace const& workspace, ExistingFolder const& folder, std::string const& new_path)
{
    record_own_write(*workspace.own_writes, folder.path, OwnWriteOutcome::absent());
    record_own_write(*workspace.own_writes, new_path, folder_as_it_is(workspace.fs(), folder.absolute));
}

}

Result<void> check_not_inbox(std::string_view input)
{
    std::string const path = TRY(folder_path(input));
    if (fold_key(path) == "inbox")
        return fail(invalid_path_error(fmt::format("{} is the app's own folder", quoted_form(input))));
    return {};
}

Result<ExistingFolder> existing_folder(Workspace const& workspace, std::string_view input)
{
    std::string path = TRY(folder_path(input));
    if (path.empty())
        return fail(invalid_path_error("the workspace folder itself"));
    TRY_VOID(require_root(workspace));
    auto entry = resolve_entry(workspace.fs(), workspace.root, path);
    if (!entry || entry->stat.type != fs::FileType::Directory)
        return fail(not_found_error("folder", path));
    return ExistingFolder { std::move(path), std::move(entry->absolute) };
}

Result<std::string> create_folder(Workspace const& workspace, FolderCreateArgs const& args)
{
    std::string const dir = TRY(folder_path(args.dir));
    std::string const name = TRY(validate_folder_name(args.name));
    TRY_VOID(require_root(workspace));
    auto& files = workspace.fs();
    std::string const parent = TRY(make_folder_below_root(workspace, dir));
    std::string const chosen = unique_name(files, parent, name, "", ' ', std::nullopt);
    std::string path = join_rel(dir, chosen);
    record_own_write(*workspace.own_writes, path, OwnWriteOutcome::empty_folder());
    if (auto made = files.mkdir(join_fs(parent, chosen), 0777); !made)
        return fail(io_error(made.error()));
    return path;
}

Result<std::string> rename_folder(Workspace const& workspace, FolderRenameArgs const& args)
{
    TRY_VOID(check_not_inbox(args.path));
    auto const folder = TRY(existing_folder(workspace, args.path));
    std::string const name = TRY(validate_folder_name(args.name));
    auto& files = workspace.fs();
    std::string const parent = fs_parent(folder.absolute);
    // The folder does not clash with itself, so a change of letter case or
    // Unicode form alone goes through.
    std::string const chosen = unique_name(files, parent, name, "", ' ', entry_id(files, folder.absolute));
    if (chosen == rel_file_name(folder.absolute))
        return folder.path;
    std::string new_path = join_rel(rel_parent(folder.path), chosen);
    record_folder_move(workspace, folder, new_path);
    TRY_VOID(rename_no_replace(files, folder.absolute, join_fs(parent, chosen)));
    TRY_VOID(rebase_saved_state(workspace, folder.path, new_path));
    return new_path;
}

Result<std::string> move_folder(Workspace const& workspace, FolderMoveArgs const& args)
{
    TRY_VOID(check_not_inbox(args.path));
    std::string const path = TRY(folder_path(args.path));
    std::string const to_dir = TRY(folder_path(args.to_dir));
    // By text, before the disk: a target below the folder need not exist yet
    // to be refused. "AB" is not inside "A".
    if (!path.empty()) {
        std::string const folder_key = fold_key(path);
        std::string const target_key = fold_key(to_dir);
        if (target_key == folder_key || target_key.starts_with(folder_key + "/"))
            return fail(invalid_path_error(fmt::format("{} is {} or inside it", quoted_form(to_dir), quoted_form(path))));
    }
    auto const folder = TRY(existing_folder(workspace, path));
    auto& files = workspace.fs();
    auto target = resolve_entry(files, workspace.root, to_dir);
    if (!target || target->stat.type != fs::FileType::Directory)
        return fail(not_found_error("folder", to_dir));

    std::string_view const parent = rel_parent(folder.path);
    if (parent == to_dir)
        return folder.path;
    // Two texts can name one folder ("Work" and "work" on a case-insensitive
    // volume): the folder is then where it should be.
    if (auto source_parent = files.stat(fs_parent(folder.absolute));
        source_parent && same_entry(*source_parent, target->stat))
        return folder.path;

    std::string const chosen = unique_name(files, target->absolute, rel_file_name(folder.path), "", ' ', std::nullopt);
    std::string new_path = join_rel(to_dir, chosen);
    record_folder_move(workspace, folder, new_path);
    TRY_VOID(rename_no_replace(files, folder.absolute, join_fs(target->absolute, chosen)));
    TRY_VOID(rebase_saved_state(workspace, folder.path, new_path));
    return new_path;
}

}
