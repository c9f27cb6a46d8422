#include "library.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

#include "errors.hpp"
#include "note_text.hpp"
#include "paths.hpp"
#include "stamp.hpp"
#include "unicode.hpp"
#include "walk.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

// Closes the descriptor on every path out of a scope.
class FdGuard {
public:
    FdGuard(fs::FileSystem& files, int fd)
        : m_files(files)
        , m_fd(fd)
    {
    }
    ~FdGuard() { (void)m_files.close(m_fd); }
    FdGuard(FdGuard const&) = delete;
    FdGuard& operator=(FdGuard const&) = delete;

private:
    fs::FileSystem& m_files;
    int m_fd;
};

fs::SysResult<std::string> read_up_to(fs::FileSystem& files, int fd, size_t limit)
{
    std::string out;
    // Size the first read from the file's own size (one more byte, so the
    // second read sees the end), rather than zero-filling a large buffer for
    // every small note a listing opens.
    size_t chunk = 65536;
    if (auto st = files.fstat(fd); st && st->size < chunk)
        chunk = std::max<size_t>(static_cast<size_t>(st->size) + 1, 512);
    chunk = std::min(chunk, limit);
    while (out.size() < limit) {
        size_t want = std::min(chunk, limit - out.size());
        size_t old_size = out.size();
        out.resize(old_size + want);
        auto got = files.read(fd, out.data() + old_size, want);
        if (!got)
            return fs::sys_fail(got.error());
        out.resize(old_size + *got);
        if (*got == 0)
            break;
        chunk = std::min<size_t>(chunk * 2, 1 << 22);
    }
    return out;
}

Result<NoteEntry> summarize_note(fs::FileSystem& files, WalkEntry const& entry)
{
    auto st = files.lstat(entry.file);
    if (!st)
        return fail(io_error(st.error()));
    auto fd = open_note_file(files, entry.file);
    if (!fd)
        return fail(io_error(fd.error()));
    std::string head;
    {
        FdGuard guard(files, *fd);
        auto bytes = read_head(files, *fd);
        if (!bytes)
            return fail(io_error(bytes.error()));
        head = decode_utf8_lossy(*bytes);
    }
    NoteEntry note;
    note.path = entry.path;
    note.dir = entry.dir;
    note.name = entry.name;
    note.title = entry.name.substr(0, entry.name.size() - 3);
    if (auto heading = find_heading(head))
        note.heading = head.substr(heading->start, heading->end - heading->start);
    note.snippet = plain_snippet(head);
    note.mtime = mtime_millis(st->mtime);
    note.size = st->size;
    return note;
}

}

fs::SysResult<int> open_note_file(fs::FileSystem& files, std::string const& absolute)
{
    auto fd = files.open(absolute, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd)
        return fd;
    auto st = files.fstat(*fd);
    if (!st || st->type != fs::FileType::Regular) {
        int error = st ? ENOENT : st.error();
        (void)files.close(*fd);
        return fs::sys_fail(error);
    }
    return fd;
}

fs::SysResult<std::string> read_head(fs::FileSystem& files, int fd)
{
    return read_up_to(files, fd, k_head_limit);
}

fs::SysResult<std::string> read_all(fs::FileSystem& files, int fd)
{
    return read_up_to(files, fd, std::string().max_size());
}

std::optional<std::string> read_regular_file(fs::FileSystem& files, std::string const& absolute)
{
    auto fd = open_note_file(files, absolute);
    if (!fd)
        return std::nullopt;
    FdGuard guard(files, *fd);
    auto bytes = read_all(files, *fd);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

Result<WorkspaceInfo> ensure_inbox(Workspace const& workspace)
{
    auto& files = workspace.fs();
    std::string inbox = join_fs(workspace.root, "Inbox");
    if (auto st = files.stat(inbox); st && st->type == fs::FileType::Directory)
        return WorkspaceInfo { false };

    // Create every missing folder from the top down, the root included.
    std::vector<std::string> missing;
    for (std::string path = inbox; !path.empty() && path != "/";) {
        auto st = files.stat(path);
        if (st)
            break;
        missing.push_back(path);
        auto slash = path.find_last_of('/');
        if (slash == std::string::npos)
            break;
        path.resize(slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        auto made = files.mkdir(*it, 0777);
        if (!made && made.error() != EEXIST)
            return fail(io_error(made.error()));
    }
    // Something that is not a folder stands where "Inbox" goes.
    if (auto st = files.stat(inbox); !st || st->type != fs::FileType::Directory)
        return fail(io_error(st ? EEXIST : st.error()));
    return WorkspaceInfo { true };
}

Result<TreeListing> list_tree(Workspace const& workspace)
{
    TRY_VOID(require_root(workspace));
    auto& files = workspace.fs();
    TreeListing listing;
    TRY_VOID(walk_notes(files, workspace.root, "", [&](WalkEntry const& entry) -> Result<void> {
        if (entry.kind == WalkEntry::Kind::Folder) {
            listing.folders.push_back({ entry.path, entry.dir, entry.name });
            return {};
        }
        listing.notes.push_back(TRY(summarize_note(files, entry)));
        return {};
    }));
    auto by_path = [](auto const& a, auto const& b) { return a.path < b.path; };
    std::stable_sort(listing.folders.begin(), listing.folders.end(), by_path);
    std::stable_sort(listing.notes.begin(), listing.notes.end(), by_path);
    return listing;
}

Result<NoteContent> read_note(Workspace const& workspace, PathArgs const& args)
{
    auto note = TRY(find_note(workspace, args.path));
    auto& files = workspace.fs();
    auto fd = open_note_file(files, note.absolute);
    if (!fd) {
        if (fd.error() == ENOENT || fd.error() == ELOOP)
            return fail(not_found_error("note", note.path));
        return fail(io_error(fd.error()));
    }
    FdGuard guard(files, *fd);
    auto bytes = read_all(files, *fd);
    if (!bytes)
        return fail(io_error(bytes.error()));
    std::string stamp = content_stamp(*bytes);
    if (!is_valid_utf8(*bytes))
        return fail(not_utf8_error(note.path));
    return NoteContent { std::move(*bytes), std::move(stamp) };
}

void to_json(nlohmann::json& out, FolderEntry const& entry)
{
    out = { { "path", entry.path }, { "dir", entry.dir }, { "name", entry.name } };
}

void to_json(nlohmann::json& out, NoteEntry const& entry)
{
    out = {
        { "path", entry.path },
        { "dir", entry.dir },
        { "name", entry.name },
        { "title", entry.title },
        { "heading", entry.heading },
        { "snippet", entry.snippet },
        { "mtime", entry.mtime },
        { "size", entry.size },
    };
}

void to_json(nlohmann::json& out, TreeListing const& listing)
{
    out = { { "folders", listing.folders }, { "notes", listing.notes } };
}

void to_json(nlohmann::json& out, NoteContent const& content)
{
    out = { { "content", content.content }, { "stamp", content.stamp } };
}

}
