/*
 * Copies the library folder into a new dated folder inside a chosen parent, so that the export
 * appears whole or not at all. export_all asks for a folder through the dialog panel, then runs
 * export_all_job on a blocking worker with the real file system. export_all_job checks that both
 * folders exist and, after resolving links, refuses a parent inside the library. It then picks the
 * first free name, copies into a hidden temporary sibling, and renames that into place without
 * replacing anything. Any failure after the temporary folder is made removes it.
 */
#include "app/export/library_export.hpp"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <unistd.h>

#include <fmt/format.h>

#include "app/export/destination.hpp"
#include "app/platform/path_resolver.hpp"
#include "errors.hpp"
#include "file_writes.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

// Makes each temporary name unique within the process; the process id in the name separates
// processes.
std::atomic<uint64_t> g_temp_counter { 0 };

bool is_folder(fs::FileSystem& files, std::string const& path)
{
    auto status = files.stat(path);
    return status && status->type == fs::FileType::Directory;
}

Result<std::string> canonical(PathResolver& paths, std::string const& path)
{
    auto resolved = paths.resolve(path);
    if (!resolved)
        return fail(io_error(resolved.error()));
    return std::move(*resolved);
}

// A component-wise prefix test: "/a/b" is inside "/a", but "/ab" is not, because the character
// right after the prefix must be a slash.
bool is_inside_or_same(std::string const& path, std::string const& folder)
{
    if (path == folder)
        return true;
    if (!path.starts_with(folder))
        return false;
    return folder.ends_with('/') || path[folder.size()] == '/';
}

std::string join(std::string const& parent, std::string const& name)
{
    return parent.ends_with('/') ? parent + name : parent + "/" + name;
}

}

std::string export_date(int64_t seconds)
{
    // Negative times clamp to the epoch.
    time_t t = static_cast<time_t>(std::max<int64_t>(seconds, 0));
    std::tm date {};
    // Falls back to UTC when the local conversion fails.
    if (!::localtime_r(&t, &date))
        ::gmtime_r(&t, &date);
    return fmt::format("{:04}-{:02}-{:02}", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
}

Result<std::string> export_all_job(fs::FileSystem& files, PathResolver& paths, std::string const& root, std::string const& parent,
    std::string const& date, std::function<void()> const& before_rename)
{
    if (!is_folder(files, root))
        return fail(workspace_missing_error(root));
    if (!is_folder(files, parent))
        return fail("not_found", fmt::format("no folder at {}", parent));
    // Both paths are resolved before they are compared, so a parent reached through a link into
    // the library is still refused.
    auto real_root = TRY(canonical(paths, root));
    auto real_parent = TRY(canonical(paths, parent));
    if (is_inside_or_same(real_parent, real_root))
        return fail("invalid_path", "the export cannot go inside the library");

    auto base = fmt::format("Quillmere Export {}", date);
    auto name = base;
    // Tries the base name, then "base 2", "base 3" and so on. lstat sees any entry, even a
    // dangling link, so any entry at all makes a name taken.
    for (uint64_t n = 2; files.lstat(join(parent, name)); ++n)
        name = fmt::format("{} {}", base, n);
    auto target = join(parent, name);
    // The leading dot keeps the folder hidden while it is incomplete; the pid and the counter keep
    // concurrent exports from colliding.
    auto temporary = join(parent, fmt::format(".{}.tmp-{}-{}", decode_utf8_lossy(name), ::getpid(), ++g_temp_counter));

    if (auto made = files.mkdir(temporary, 0777); !made)
        return fail(io_error(made.error()));
    // Removes the partial copy, ignores whether that removal works, and reports the error that
    // caused it.
    auto give_up = [&](CommandError error) -> Result<std::string> {
        (void)remove_tree(files, temporary);
        return fail(std::move(error));
    };
    if (auto copied = copy_tree(files, root, temporary, SkipAppFolder::Yes); !copied)
        return give_up(copied.error());
    if (before_rename)
        before_rename();
    // Never over an entry that appeared during the copy: a plain rename would
    // replace an empty folder of the same name without a word.
    auto renamed = files.rename_no_replace(temporary, target);
    if (!renamed && renamed.error() == EINVAL) // a file system without the flag: check, then rename
        renamed = files.lstat(target) ? fs::SysResult<void>(fs::sys_fail(EEXIST)) : files.rename(temporary, target);
    // A name taken between the free-name search and the rename is reported as having appeared
    // meanwhile, and the temporary copy is removed.
    if (!renamed) {
        if (renamed.error() == EEXIST || renamed.error() == ENOTEMPTY)
            return give_up(io_error_message(fmt::format("{} appeared meanwhile", target)));
        return give_up(io_error(renamed.error()));
    }
    return target;
}

Result<Json> export_all(App& app)
{
    auto places = TRY(export_places(app));
    auto answer = ask_panel(app, [start = places.start_folder](DialogService& dialogs, OneshotSender<DialogAnswer> sender) {
        dialogs.choose_folder(FolderRequest { start }, std::move(sender));
    });
    // No answer, or a successful answer that holds no folder, counts as a cancel rather than an
    // error.
    if (!answer || (*answer && !**answer))
        return Json { { "exported", false } };
    if (!*answer)
        return fail("io", answer->error());
    auto parent = std::move(***answer);
    // The date is read in local time on this thread, before the job runs.
    auto date = export_date(static_cast<int64_t>(::time(nullptr)));
    TRY_VOID(app.run_blocking<std::string>("the library export", [&paths = *app.platform().paths, root = places.root, parent, date] {
        return export_all_job(fs::system_fs(), paths, root, parent, date);
    }));
    return Json { { "exported", true } };
}

}
