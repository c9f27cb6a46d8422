#pragma once

// The read-only operations: making sure "Inbox" exists, listing the library,
// and reading one note with its content stamp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "platform/fs.hpp"
#include "result.hpp"

namespace qm {

struct Workspace;

struct FolderEntry {
    std::string path;
    std::string dir;
    std::string name;
};

struct NoteEntry {
    std::string path;
    std::string dir;
    std::string name;
    std::string title;
    std::string heading;
    std::string snippet;
    uint64_t mtime = 0;
    uint64_t size = 0;
};

struct TreeListing {
    std::vector<FolderEntry> folders;
    std::vector<NoteEntry> notes;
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
[[nodiscard]] Result<TreeListing> list_tree(Workspace const& workspace);
[[nodiscard]] Result<NoteContent> read_note(Workspace const& workspace, PathArgs const& args);

// At most k_head_limit bytes from the start of an open file.
[[nodiscard]] fs::SysResult<std::string> read_head(fs::FileSystem& files, int fd);
// The whole file.
[[nodiscard]] fs::SysResult<std::string> read_all(fs::FileSystem& files, int fd);
// The whole of a regular file, never through a link; nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_regular_file(fs::FileSystem& files, std::string const& absolute);

// Opens a note for reading, never through a link; a FIFO swapped in at the
// path cannot block the open. Anything but a regular file fails with ENOENT.
[[nodiscard]] fs::SysResult<int> open_note_file(fs::FileSystem& files, std::string const& absolute);

void to_json(nlohmann::json& out, FolderEntry const& entry);
void to_json(nlohmann::json& out, NoteEntry const& entry);
void to_json(nlohmann::json& out, TreeListing const& listing);
void to_json(nlohmann::json& out, NoteContent const& content);

}
