#pragma once

// File-system steps that the note and picture operations share: making
// folders below the root without passing a link, and renames that never
// replace an entry that appeared after its name was chosen.

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.hpp"
#include "result.hpp"

namespace qm {

struct Workspace;

// Whether two statuses name one file (device and inode).
[[nodiscard]] bool same_entry(fs::FileStat const& a, fs::FileStat const& b);

// Makes the folder at the NFC workspace path `rel` and every missing one
// above it, one segment at a time below the root, and answers its on-disk
// path. Existing folders are found as the resolver finds them (a decomposed
// name too); a link, a file or anything else in the place of a segment is
// "File exists", so nothing is ever written through a link below the root.
// Each folder is recorded as an own write before it is made.
[[nodiscard]] Result<std::string> make_folder_below_root(Workspace const& workspace, std::string_view rel);

enum class CreateMissing {
    No,
    Yes,
};

// The application's own folder at the workspace path `rel` (".quillmere",
// ".quillmere/Trash"), looked at one segment at a time without following a
// link. A missing segment is made (permission bits 0777) or, with
// CreateMissing::No, answers nothing. Anything but a real folder in the way
// is io "{absolute path} is not a folder": the state and the Trash records
// are never written through a link. The root itself is not checked here.
[[nodiscard]] Result<std::optional<std::string>> own_folder_below_root(Workspace const& workspace, std::string_view rel,
    CreateMissing create);

// Renames `from` to `to` unless `to` exists. A file system that cannot tell
// (EINVAL) gets a plain rename; so does a `to` that is `from` itself, as a
// change of letter case on a case-insensitive mount looks.
[[nodiscard]] Result<void> rename_no_replace(fs::FileSystem& files, std::string const& from, std::string const& to);

// The on-disk parent folder of an absolute path.
[[nodiscard]] std::string fs_parent(std::string_view absolute);

}
