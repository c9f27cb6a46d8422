#pragma once

// The read-only operations: making sure "Inbox" exists, listing the library,
// and reading one note with its content stamp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "note_workers.hpp"
#include "platform/fs.hpp"
#include "result.hpp"

namespace qm {

struct Workspace;

struct FolderEntry {
    std::string_view path;
    std::string_view dir;
    std::string_view name;
};

// One note of the listing, viewing what the thread that read it holds.
struct NoteEntry {
    std::string_view path;
    std::string_view dir;
    std::string_view name;
    std::string_view title;
    std::string_view heading;
    std::string_view snippet;
    uint64_t mtime = 0;
    uint64_t size = 0;
};

// The "treeList" answer, {folders, notes} each sorted by path, as compact
// JSON text. Each note's row is written by the thread that read the note and
// kept in blocks that never move; the answer is never built as a tree of
// JSON values, so it costs little more than its own size.
class TreeListing {
public:
    using Sink = std::function<void(std::string_view)>;

    // Bytes of text.
    [[nodiscard]] size_t size() const;
    // The text in order, in pieces of up to 64 KiB.
    void write(Sink const& sink) const;
    [[nodiscard]] std::string text() const;

    // The listing sent as several answers, each small enough that its copies on
    // the way to a page cost little: a piece is a run of the notes in order.
    [[nodiscard]] size_t note_count() const { return m_notes.size(); }
    // Where the piece that begins at note `from` ends: past at least one note,
    // then past as many more as fit with it in `bytes` of rows.
    [[nodiscard]] size_t piece_end(size_t from, size_t bytes) const;
    // The piece's members, for an object of the caller's: `"folders":[...],`
    // when it begins at the first note, then `"notes":[...]` with the rows
    // [from, to), each as the whole text has it.
    void write_piece(size_t from, size_t to, Sink const& sink) const;

private:
    friend Result<TreeListing> list_scoped(Workspace const& workspace, WorkerThreading const& threading,
        std::optional<size_t> top_limit, bool& over_limit);

    void write_parts(std::string_view before, size_t from, size_t to, std::string_view after, Sink const& sink) const;

    std::string m_folders; // the JSON array
    std::vector<std::string_view> m_notes;
    std::vector<std::unique_ptr<char[]>> m_blocks;
};

struct NoteContent {
    std::string content;
    std::string stamp;
};

struct WorkspaceInfo {
    bool created = false;
};

inline constexpr size_t k_head_limit = 262144;

[[nodiscard]] Result<WorkspaceInfo> ensure_inbox(Workspace const& workspace);
// Reads the notes on up to eight threads; the answer does not depend on how
// they split the work, nor does the error: the first failure in walk order.
[[nodiscard]] Result<TreeListing> list_tree(Workspace const& workspace, WorkerThreading const& threading = {});
// The first part of the listing, which a page draws its first screen from
// while the whole one is made: the same answer restricted to the top level
// (its folders, and its notes with the rows the whole listing gives them).
// Nothing when the top level holds more than `note_limit` notes.
inline constexpr size_t k_top_note_limit = 2000;
[[nodiscard]] Result<std::optional<TreeListing>> list_tree_top(Workspace const& workspace,
    size_t note_limit = k_top_note_limit, WorkerThreading const& threading = {});
// list_tree, or with `top_limit` list_tree_top (`over_limit` then tells).
[[nodiscard]] Result<TreeListing> list_scoped(Workspace const& workspace, WorkerThreading const& threading,
    std::optional<size_t> top_limit, bool& over_limit);
[[nodiscard]] Result<NoteContent> read_note(Workspace const& workspace, PathArgs const& args);

// At most k_head_limit bytes from the start of an open file.
[[nodiscard]] fs::SysResult<std::string> read_head(fs::FileSystem& files, int fd);
// The whole file.
[[nodiscard]] fs::SysResult<std::string> read_all(fs::FileSystem& files, int fd);
// The whole of a regular file, never through a link; nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_regular_file(fs::FileSystem& files, std::string const& absolute);
// A regular file of at most `limit` bytes, opened as open_note_file opens a
// note; a larger one fails with EFBIG, nothing of it read when its size says so.
[[nodiscard]] fs::SysResult<std::string> read_regular_file_capped(fs::FileSystem& files, std::string const& absolute, size_t limit);

// Opens a note for reading, never through a link; a FIFO swapped in at the
// path cannot block the open. Anything but a regular file fails with ENOENT.
// `stat`, when given, receives the open file's metadata.
[[nodiscard]] fs::SysResult<int> open_note_file(fs::FileSystem& files, std::string const& absolute, fs::FileStat* stat = nullptr);
// The same for a note the walk found, opened by its name within its folder.
// `name` and `absolute` are the caller's buffers, which it fills.
[[nodiscard]] fs::SysResult<int> open_found_note(fs::FileSystem& files, NoteCandidate const& candidate, std::string& name,
    std::string& absolute, fs::FileStat* stat);

void to_json(nlohmann::json& out, NoteContent const& content);

}
