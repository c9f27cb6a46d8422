#include "library.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>

#include "errors.hpp"
#include "json_text.hpp"
#include "note_text.hpp"
#include "paths.hpp"
#include "stamp.hpp"
#include "text_blocks.hpp"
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

// How much of a note is read first, and how much of that the rules see
// first: most notes are settled by their first lines.
constexpr size_t k_first_read = 4096;
constexpr size_t k_probe = 2048;

struct NoteRow {
    NoteCandidate const* candidate; // its path and walk order, for the order
    std::string_view json;
};

// What one listing thread keeps from note to note, so that reading and
// writing a row do not allocate once the buffers have grown.
struct ListingLane {
    std::string file;
    std::string name;
    std::string bytes; // reads land here; read_on says how much holds the head
    std::string decoded;
    std::string row;
    TextBlocks blocks;
    std::vector<NoteRow> rows;
    // The earliest note in walk order this lane failed on, with its error.
    NoteCandidate const* failed = nullptr;
    CommandError error;
};

// Reads on into `bytes` from `length` until `limit` bytes are in or the
// file ends; answers the new length, below `limit` only at the end.
// `size_hint` is the size the file had when looked at: a first read that
// asks for more and gets exactly that size has met the end, which spares
// the usual empty read.
fs::SysResult<size_t> read_on(fs::FileSystem& files, int fd, uint64_t size_hint, size_t limit, std::string& bytes, size_t length)
{
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(size_hint + 1, limit));
    if (bytes.size() < wanted)
        bytes.resize(std::max<size_t>(wanted, 4096));
    for (bool first = true; length < limit; first = false) {
        if (length == bytes.size())
            bytes.resize(std::min(bytes.size() * 2, k_head_limit));
        size_t room = std::min(bytes.size(), limit) - length;
        auto got = files.read(fd, bytes.data() + length, room);
        if (!got)
            return fs::sys_fail(got.error());
        if (*got == 0)
            break;
        length += *got;
        if (first && length == size_hint && *got < room)
            break;
    }
    return length;
}

void append_json(std::string& out, FolderEntry const& entry)
{
    // The members in the order a JSON object keeps them: by name.
    out.append("{\"dir\":");
    append_json_string(out, entry.dir);
    out.append(",\"name\":");
    append_json_string(out, entry.name);
    out.append(",\"path\":");
    append_json_string(out, entry.path);
    out.push_back('}');
}

void append_json(std::string& out, NoteEntry const& entry)
{
    out.append("{\"dir\":");
    append_json_string(out, entry.dir);
    out.append(",\"heading\":");
    append_json_string(out, entry.heading);
    out.append(",\"mtime\":");
    append_json_number(out, entry.mtime);
    out.append(",\"name\":");
    append_json_string(out, entry.name);
    out.append(",\"path\":");
    append_json_string(out, entry.path);
    out.append(",\"size\":");
    append_json_number(out, entry.size);
    out.append(",\"snippet\":");
    append_json_string(out, entry.snippet);
    out.append(",\"title\":");
    append_json_string(out, entry.title);
    out.push_back('}');
}

// The head as UTF-8 text, decoded into `decoded` when it is not valid.
std::string_view as_text(std::string_view bytes, std::string& decoded)
{
    if (is_valid_utf8(bytes))
        return bytes;
    decoded = decode_utf8_lossy(bytes);
    return decoded;
}

// The heading and snippet of a note, with the text the heading's range
// points into, from its head: at most k_head_limit bytes from its start.
// The rules rarely look past the first lines, so they first see the lines
// that start the note, and the rest is read only when those did not settle
// them: checking and decoding a whole head costs more than the rules, and
// reading it costs as much again. Cut after a line feed, the start decodes
// exactly as it does within the head.
Result<std::pair<std::string_view, NoteSummary>> summarize_head(fs::FileSystem& files, int fd, uint64_t size_hint, ListingLane& lane)
{
    auto length = read_on(files, fd, size_hint, k_first_read, lane.bytes, 0);
    if (!length)
        return fail(io_error(length.error()));
    std::string_view start(lane.bytes.data(), *length);
    if (start.size() > k_probe || *length == k_first_read) {
        size_t cut = start.rfind('\n', k_probe - 1);
        if (cut != std::string_view::npos) {
            auto text = as_text(start.substr(0, cut + 1), lane.decoded);
            auto summary = summarize_note_text(text);
            if (summary.settled)
                return std::pair { text, std::move(summary) };
        }
    }
    if (*length == k_first_read) {
        length = read_on(files, fd, size_hint, k_head_limit, lane.bytes, *length);
        if (!length)
            return fail(io_error(length.error()));
    }
    auto text = as_text(std::string_view(lane.bytes.data(), *length), lane.decoded);
    return std::pair { text, summarize_note_text(text) };
}

// The listing's visitor for one note: its metadata, its head, and from the
// head its heading and snippet, written as the note's row.
Result<void> note_summary(fs::FileSystem& files, NoteCandidate const& candidate, ListingLane& lane)
{
    // The open never follows a link, and its file's own metadata is the
    // note's: a file swapped since the walk is judged as it now is.
    fs::FileStat st;
    auto fd = open_found_note(files, candidate, lane.name, lane.file, &st);
    if (!fd)
        return fail(io_error(fd.error()));
    FdGuard guard(files, *fd);
    auto [text, summary] = TRY(summarize_head(files, *fd, st.size, lane));

    NoteEntry note;
    note.path = candidate.path;
    note.dir = candidate.dir();
    note.name = candidate.name();
    note.title = note.name.substr(0, note.name.size() - 3);
    if (summary.heading)
        note.heading = text.substr(summary.heading->start, summary.heading->end - summary.heading->start);
    note.snippet = summary.snippet;
    note.mtime = mtime_millis(st.mtime);
    note.size = st.size;

    lane.row.clear();
    append_json(lane.row, note);
    lane.rows.push_back({ &candidate, lane.blocks.keep(lane.row) });
    return {};
}

}

namespace {

constexpr int k_note_open = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;

fs::SysResult<int> regular_only(fs::FileSystem& files, fs::SysResult<int> fd, fs::FileStat* stat)
{
    if (!fd)
        return fd;
    auto st = files.fstat(*fd);
    if (!st || st->type != fs::FileType::Regular) {
        int error = st ? ENOENT : st.error();
        (void)files.close(*fd);
        return fs::sys_fail(error);
    }
    if (stat)
        *stat = *st;
    return fd;
}

}

fs::SysResult<int> open_note_file(fs::FileSystem& files, std::string const& absolute, fs::FileStat* stat)
{
    return regular_only(files, files.open(absolute, k_note_open), stat);
}

fs::SysResult<int> open_found_note(fs::FileSystem& files, NoteCandidate const& candidate, std::string& name,
    std::string& absolute, fs::FileStat* stat)
{
    name.assign(candidate.stored_name);
    candidate.file(absolute);
    return regular_only(files, files.open_in(candidate.folder->fd, name, absolute, k_note_open), stat);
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

fs::SysResult<std::string> read_regular_file_capped(fs::FileSystem& files, std::string const& absolute, size_t limit)
{
    fs::FileStat stat;
    auto fd = open_note_file(files, absolute, &stat);
    if (!fd)
        return fs::sys_fail(fd.error());
    FdGuard guard(files, *fd);
    if (stat.size > limit)
        return fs::sys_fail(EFBIG);
    // One byte more than allowed: a file that grew since its size was read still fails.
    auto bytes = read_up_to(files, *fd, limit + 1);
    if (bytes && bytes->size() > limit)
        return fs::sys_fail(EFBIG);
    return bytes;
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

Result<TreeListing> list_tree(Workspace const& workspace, WorkerThreading const& threading)
{
    bool over_limit = false;
    return list_scoped(workspace, threading, std::nullopt, over_limit);
}

Result<std::optional<TreeListing>> list_tree_top(Workspace const& workspace, size_t note_limit, WorkerThreading const& threading)
{
    bool over_limit = false;
    auto listing = TRY(list_scoped(workspace, threading, note_limit, over_limit));
    if (over_limit)
        return std::optional<TreeListing>();
    return std::optional<TreeListing>(std::move(listing));
}

Result<TreeListing> list_scoped(Workspace const& workspace, WorkerThreading const& threading,
    std::optional<size_t> top_limit, bool& over_limit)
{
    TRY_VOID(require_root(workspace));
    auto& files = workspace.fs();

    // The answer is the first failure in walk order, of a note or a folder,
    // however the threads met them.
    std::vector<ListingLane> lanes;
    NoteWorkers workers(threading, [&](size_t lane, NoteCandidate const& candidate) {
        auto& own = lanes[lane];
        auto summary = note_summary(files, candidate, own);
        if (summary || (own.failed && walks_before(*own.failed, candidate)))
            return;
        own.failed = &candidate;
        own.error = std::move(summary).error();
    });
    lanes.resize(workers.lanes());
    if (top_limit)
        workers.walk_top(files, workspace.root, *top_limit);
    else
        workers.walk(files, workspace.root);
    over_limit = workers.top_over_limit();
    for (size_t lane = 0; lane < lanes.size(); ++lane) {
        if (auto failure = workers.failure(lane))
            std::rethrow_exception(failure);
    }
    ListingLane* first_failed = nullptr;
    for (auto& lane : lanes) {
        if (lane.failed && (!first_failed || walks_before(*lane.failed, *first_failed->failed)))
            first_failed = &lane;
    }
    auto failed_folder = workers.first_failed_folder();
    if (failed_folder && (!first_failed || failed_folder->key < first_failed->failed->walk_key()))
        return fail(io_error(failed_folder->error));
    if (first_failed)
        return fail(std::move(first_failed->error));

    // Two names stored in different Unicode forms can share one NFC path;
    // walk order settles them, as a stable sort of the walk's list would.
    auto folders = workers.folders();
    std::sort(folders.begin(), folders.end(), [](WalkFolder const* a, WalkFolder const* b) {
        if (int order = a->path.compare(b->path); order != 0)
            return order < 0;
        return a->key < b->key;
    });
    auto before = [](NoteRow const& a, NoteRow const& b) {
        if (int order = a.candidate->path.compare(b.candidate->path); order != 0)
            return order < 0;
        return walks_before(*a.candidate, *b.candidate);
    };
    // Each lane's rows sorted, then merged: no third copy of every row.
    size_t count = 0;
    using Run = std::pair<NoteRow const*, NoteRow const*>; // next, end
    std::vector<Run> runs;
    for (auto& lane : lanes) {
        std::sort(lane.rows.begin(), lane.rows.end(), before);
        count += lane.rows.size();
        if (!lane.rows.empty())
            runs.emplace_back(lane.rows.data(), lane.rows.data() + lane.rows.size());
    }
    auto later = [&](Run const& a, Run const& b) { return before(*b.first, *a.first); };
    std::make_heap(runs.begin(), runs.end(), later);
    std::vector<std::string_view> notes;
    notes.reserve(count);
    while (!runs.empty()) {
        std::pop_heap(runs.begin(), runs.end(), later);
        auto& run = runs.back();
        notes.push_back(run.first->json);
        if (++run.first == run.second)
            runs.pop_back();
        else
            std::push_heap(runs.begin(), runs.end(), later);
    }

    TreeListing listing;
    listing.m_folders = "[";
    for (size_t i = 0; i < folders.size(); ++i) {
        if (i > 0)
            listing.m_folders.push_back(',');
        append_json(listing.m_folders, FolderEntry { folders[i]->path, folders[i]->dir(), folders[i]->name() });
    }
    listing.m_folders.push_back(']');
    listing.m_notes = std::move(notes);
    for (auto& lane : lanes) {
        for (auto& block : lane.blocks.release())
            listing.m_blocks.push_back(std::move(block));
    }
    return listing;
}

namespace {

constexpr std::string_view k_folders_member = "\"folders\":";
constexpr std::string_view k_notes_member = "\"notes\":[";

}

size_t TreeListing::size() const
{
    // {"folders":[...],"notes":[...]}
    size_t size = 1 + k_folders_member.size() + m_folders.size() + 1 + k_notes_member.size() + 2;
    for (auto row : m_notes)
        size += row.size();
    return size + (m_notes.empty() ? 0 : m_notes.size() - 1);
}

void TreeListing::write_parts(std::string_view before, size_t from, size_t to, std::string_view after, Sink const& sink) const
{
    constexpr size_t k_piece = 1 << 16;
    std::string piece;
    piece.reserve(k_piece);
    auto put = [&](std::string_view text) {
        if (piece.size() + text.size() > k_piece && !piece.empty()) {
            sink(piece);
            piece.clear();
        }
        if (text.size() > k_piece)
            sink(text);
        else
            piece.append(text);
    };
    put(before);
    for (size_t i = from; i < to; ++i) {
        if (i > from)
            put(",");
        put(m_notes[i]);
    }
    put(after);
    sink(piece);
}

void TreeListing::write(Sink const& sink) const
{
    std::string head = "{";
    head.append(k_folders_member).append(m_folders).append(",").append(k_notes_member);
    write_parts(head, 0, m_notes.size(), "]}", sink);
}

size_t TreeListing::piece_end(size_t from, size_t bytes) const
{
    size_t end = std::min(from, m_notes.size());
    size_t taken = 0;
    while (end < m_notes.size() && (end == from || taken + m_notes[end].size() <= bytes))
        taken += m_notes[end++].size();
    return end;
}

void TreeListing::write_piece(size_t from, size_t to, Sink const& sink) const
{
    to = std::min(to, m_notes.size());
    from = std::min(from, to);
    std::string head;
    if (from == 0)
        head.append(k_folders_member).append(m_folders).append(",");
    head.append(k_notes_member);
    write_parts(head, from, to, "]", sink);
}

std::string TreeListing::text() const
{
    std::string out;
    out.reserve(size());
    write([&](std::string_view piece) { out.append(piece); });
    return out;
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

void to_json(nlohmann::json& out, NoteContent const& content)
{
    out = { { "content", content.content }, { "stamp", content.stamp } };
}

}
