#pragma once

// The workspace's own Trash, ".quillmere/Trash": one item folder per
// deletion, named by its time in milliseconds, holding "item.json" (what it
// was, where it came from, the pins and targets it took along) and "files"
// with the note or folder itself. Items are listed newest first, restored to
// where they came from, purged one by one or all at once.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "entry_files.hpp"
#include "platform/fs.hpp"
#include "result.hpp"

namespace qm {

struct Workspace;

enum class TrashKind {
    Note,
    Folder,
};

// An item's record, as "item.json" stores it.
struct TrashMeta {
    TrashKind kind = TrashKind::Note;
    std::string path; // the former NFC workspace path
    std::vector<std::string> pinned;
    std::map<std::string, uint32_t> targets;

    bool operator==(TrashMeta const&) const = default;
};

// One item as "trashList" shows it.
struct TrashEntry {
    std::string id;
    TrashKind kind = TrashKind::Note;
    std::string path;
    std::string name;
    std::string heading;
    uint64_t deleted_at = 0;
};

struct TrashIdKey {
    uint64_t millis = 0; // 0 when the digits do not fit 64 bits
    uint32_t suffix = 1;

    auto operator<=>(TrashIdKey const&) const = default;
};

// 1 to 20 ASCII digits, optionally "-" and 1 to 9 more.
[[nodiscard]] bool is_trash_id(std::string_view text);
// Of a text that passed is_trash_id.
[[nodiscard]] TrashIdKey trash_id_key(std::string_view id);

// The Trash folder; with CreateMissing::No nothing when it or ".quillmere"
// is missing. The root rule first; ".quillmere" or "Trash" that is not a
// real folder is io "{absolute path} is not a folder".
[[nodiscard]] Result<std::optional<std::string>> trash_dir(Workspace const& workspace, CreateMissing create);

// The exact bytes of "item.json": two-space indented, the four keys in their
// order, and a final line feed.
[[nodiscard]] std::string trash_meta_text(TrashMeta const& meta);

// The record of an item folder, checked, or the fallback built from what
// "files" holds; nothing when neither gives an item.
struct TrashItem {
    TrashMeta meta;
    std::string thing; // on-disk path of the note or folder under "files"
};
[[nodiscard]] std::optional<TrashItem> read_trash_item(fs::FileSystem& files, std::string const& item);

// Moves the note or folder at the validated NFC path into a new item and
// answers its id. A failure puts back what had been done.
[[nodiscard]] Result<std::string> move_to_trash(Workspace const& workspace, std::string const& path, TrashKind kind);

// The item folder for an id: invalid_path for a text that is not an id,
// before the disk is looked at; not_found when there is no such folder.
[[nodiscard]] Result<std::string> find_trash_item(Workspace const& workspace, std::string_view id);

// The six operations.
[[nodiscard]] Result<std::string> trash_note(Workspace const& workspace, PathArgs const& args);
[[nodiscard]] Result<std::string> trash_folder(Workspace const& workspace, PathArgs const& args);
[[nodiscard]] Result<std::vector<TrashEntry>> list_trash(Workspace const& workspace);
[[nodiscard]] Result<std::string> restore_trash_item(Workspace const& workspace, IdArgs const& args);
[[nodiscard]] Result<void> purge_trash_item(Workspace const& workspace, IdArgs const& args);
[[nodiscard]] Result<void> empty_trash(Workspace const& workspace);

void to_json(nlohmann::json& out, TrashEntry const& entry);

}
