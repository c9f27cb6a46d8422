/*
 * Folder and rename steps over the workspace file system. make_folder_below_root resolves each
 * growing prefix of a workspace path and makes only the missing segments, under the on-disk name
 * of the folder above. own_folder_below_root checks each segment with lstat. rename_no_replace
 * tries an exclusive rename, and falls back to a plain one only when the target proves to be the
 * source or the file system cannot tell.
 */
#include "entry_files.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "errors.hpp"
#include "own_writes.hpp"
#include "paths.hpp"
#include "workspace.hpp"

namespace qm {

bool same_entry(fs::FileStat const& a, fs::FileStat const& b)
{
    return a.device == b.device && a.inode == b.inode;
}

Result<std::string> make_folder_below_root(Workspace const& workspace, std::string_view rel)
{
    auto& files = workspace.fs();
    std::string current = workspace.root;
    size_t start = 0;
    while (start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string_view::npos)
            slash = rel.size();
        // Each turn resolves the prefix up to the current segment from the root, so "a/b" looks up
        // "a", then "a/b". A found folder's on-disk name, which may be decomposed, becomes the
        // place where the next segment is made.
        std::string_view done = rel.substr(0, slash);
        auto existing = resolve_entry(files, workspace.root, done);
        if (existing) {
            if (existing->stat.type != fs::FileType::Directory)
                return fail(io_error(EEXIST));
            current = std::move(existing->absolute);
        } else if (existing.error() == ENOENT) {
            std::string made = join_fs(current, rel.substr(start, slash - start));
            record_own_write(*workspace.own_writes, done, OwnWriteOutcome::empty_folder());
            if (auto created = files.mkdir(made, 0777); !created)
                return fail(io_error(created.error()));
            current = std::move(made);
        } else {
            return fail(io_error(existing.error()));
        }
        start = slash + 1;
    }
    return current;
}

Result<std::optional<std::string>> own_folder_below_root(Workspace const& workspace, std::string_view rel,
    CreateMissing create)
{
    auto& files = workspace.fs();
    std::string current = workspace.root;
    size_t start = 0;
    while (start < rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string_view::npos)
            slash = rel.size();
        // The path is built from the text of rel, not from found names. lstat does not follow a
        // link, so a link shows as not a folder.
        current = join_fs(current, rel.substr(start, slash - start));
        // Any failure to look counts as missing; making it then tells why.
        if (auto st = files.lstat(current)) {
            if (st->type != fs::FileType::Directory)
                return fail(io_error_message(fmt::format("{} is not a folder", current)));
        } else if (create == CreateMissing::No) {
            return std::optional<std::string>();
        } else if (auto made = files.mkdir(current, 0777); !made) {
            return fail(io_error(made.error()));
        }
        start = slash + 1;
    }
    return std::optional<std::string>(std::move(current));
}

Result<void> rename_no_replace(fs::FileSystem& files, std::string const& from, std::string const& to)
{
    auto renamed = files.rename_no_replace(from, to);
    if (renamed)
        return {};
    // When both names lead to one file, as "Note.md" and "note.md" do on a case-insensitive mount,
    // a plain rename follows. A failed lstat counts as a clash.
    if (renamed.error() == EEXIST) {
        auto source = files.lstat(from);
        auto target = files.lstat(to);
        if (!source || !target || !same_entry(*source, *target))
            return fail(io_error(EEXIST));
    } else if (renamed.error() != EINVAL) {
        return fail(io_error(renamed.error()));
    }
    if (auto plain = files.rename(from, to); !plain)
        return fail(io_error(plain.error()));
    return {};
}

// "/a/b" gives "/a", "/a" gives "/", and "x" gives ".".
std::string fs_parent(std::string_view absolute)
{
    size_t slash = absolute.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(absolute.substr(0, slash));
}

}
