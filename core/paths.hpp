#pragma once

// Workspace paths and names: the text rules every path argument passes before
// it touches the disk, and the resolver that finds existing entries.

#include <string>
#include <string_view>

#include "platform/fs.hpp"
#include "result.hpp"

namespace qm {

struct Workspace;

// A relative, "/"-separated path with no empty, ".", ".." or hidden segment and
// no "assets" folder on the way. Returns the NFC form.
[[nodiscard]] Result<std::string> validate_rel_path(std::string_view input);
// validate_rel_path, and the last segment ends in ".md" in any ASCII case.
[[nodiscard]] Result<std::string> note_path(std::string_view input);
// "" is the workspace root; otherwise validate_rel_path, not ending in "assets".
[[nodiscard]] Result<std::string> folder_path(std::string_view input);

[[nodiscard]] Result<std::string> validate_name(std::string_view input);
[[nodiscard]] Result<std::string> validate_folder_name(std::string_view input);

[[nodiscard]] std::string join_rel(std::string_view dir, std::string_view name);
[[nodiscard]] std::string_view rel_parent(std::string_view path);
[[nodiscard]] std::string_view rel_file_name(std::string_view path);

// Whether a file name is a note's: longer than three bytes, ending in ".md" in any ASCII case.
[[nodiscard]] bool is_note_file_name(std::string_view name);

// Joins an absolute folder path and a raw name.
[[nodiscard]] std::string join_fs(std::string_view folder, std::string_view name);

// The root rule: the root must be a directory, following a link at the root itself.
[[nodiscard]] Result<void> require_root(Workspace const& workspace);

struct ResolvedEntry {
    std::string absolute; // built from the names as stored on disk
    fs::FileStat stat;    // of the last segment, not following a link
};

// Finds the existing entry for an NFC workspace path, segment by segment below
// the root. Each segment is tried by its exact bytes first, then by the entry
// whose NFC name equals it (the smallest raw name when several do), so a note
// stored decomposed opens by its composed path. Every segment but the last must
// be a real directory: a symbolic link anywhere below the root counts as absent
// (ENOENT). "" resolves to the root itself.
[[nodiscard]] fs::SysResult<ResolvedEntry> resolve_entry(fs::FileSystem& files, std::string const& root, std::string_view rel);

struct FoundNote {
    std::string path;     // NFC workspace path
    std::string absolute; // on-disk path
    fs::FileStat stat;
};

// note_path, the root rule, then a regular file (never a link) at the path.
[[nodiscard]] Result<FoundNote> find_note(Workspace const& workspace, std::string_view input);

}
