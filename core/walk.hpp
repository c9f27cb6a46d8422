#pragma once

// The one recursive walk over the workspace that the listing and the search
// share: it decides what counts as a note, which folders are left out, and how
// names on disk become workspace paths.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "platform/fs.hpp"
#include "result.hpp"

namespace qm {

struct WalkEntry {
    enum class Kind {
        Folder,
        Note,
    };
    Kind kind;
    std::string path; // NFC workspace path
    std::string dir;  // workspace path of the holding folder, "" at the top
    std::string name; // NFC name, with the extension for notes
    std::string file; // absolute path from the names as stored (notes only)
};

// What the walk makes of one entry of a folder. Names that are not UTF-8,
// hidden names, links of every kind, "assets" folders and files that are not
// notes are skipped; `name` receives the NFC name of a folder or a note.
enum class EntryKind {
    Skipped,
    Folder,
    Note,
};
[[nodiscard]] EntryKind classify_entry(fs::DirEntry const& entry, std::string& name);

using WalkVisitor = std::function<Result<void>(WalkEntry const&)>;

// Reports each folder before its contents (depth first, pre-order), in the
// order the file system yields entries, leaving out what classify_entry
// skips. The first error, of the disk or the visitor, ends the walk.
[[nodiscard]] Result<void> walk_notes(fs::FileSystem& files, std::string const& folder, std::string const& dir, WalkVisitor const& visitor);

// Whole milliseconds since the Unix epoch; 0 before it or for a malformed time.
[[nodiscard]] uint64_t mtime_millis(timespec time);

}
