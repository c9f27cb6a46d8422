#pragma once

// How the application puts bytes on disk without ever leaving a half-written
// file: a hidden temporary sibling, flushed, then renamed over the target.
// Also the free-name search for new entries, folder creation and the tree
// copy of the library export.
//
// Every function takes the file layer to go through, so tests can make any
// call fail; the overloads without it use the real file system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.hpp"
#include "result.hpp"

namespace qm {

// Writes the whole buffer, at most 2147483647 bytes per call. A call that
// writes nothing fails with "failed to write whole buffer".
[[nodiscard]] Result<void> write_all(fs::FileSystem& files, int fd, std::string_view bytes);

// The hidden temporary name for a file name: "." + name + ".tmp-<pid>-<n>".
// When that passes the 255-byte limit of a file name, the embedded name is
// cut at a character boundary until it fits.
[[nodiscard]] std::string temp_sibling_name(std::string_view file_name, uint64_t pid, uint64_t counter);
// The temporary sibling of an absolute target, taking the next value of the
// process-wide counter. A name that is not UTF-8 is embedded with U+FFFD.
[[nodiscard]] std::string temp_sibling_path(std::string_view target);
// Raises the counter to at least `value`; it never goes back. For tests that
// need long counter values.
void raise_temp_counter_to(uint64_t value);

// Creates the folder and every missing folder above it. An existing folder
// (or a link to one) is fine; anything else in the way is that mkdir's error.
[[nodiscard]] Result<void> mkdir_all(fs::FileSystem& files, std::string const& path, uint32_t mode = 0777);
[[nodiscard]] Result<void> mkdir_all(std::string const& path, uint32_t mode = 0777);

// Writes `bytes` to the absolute path `target` in one rename: readers see the
// old file or the new one, never a mixture. Creates missing folders. On any
// failure the target is as it was and the temporary file is removed.
[[nodiscard]] Result<void> atomic_write(fs::FileSystem& files, std::string const& target, std::string_view bytes);
[[nodiscard]] Result<void> atomic_write(std::string const& target, std::string_view bytes);

// The pieces the checked replace of a note (checked_replace.hpp) is made of.

// The folder of a path, by its text alone; "." for a path without one.
[[nodiscard]] std::string folder_of(std::string_view path);
// Makes a rename in the folder durable: Linux keeps a directory entry in the
// folder's own metadata. Best effort: the entry is in place already.
void sync_folder(fs::FileSystem& files, std::string const& folder);
// The bytes in a flushed, closed temporary sibling of the target, with the
// old file's metadata when its status is given. On failure nothing of it is
// left. Creates missing folders.
[[nodiscard]] Result<std::string> write_temp_file(fs::FileSystem& files, std::string const& target, std::string_view bytes,
    std::optional<fs::FileStat> const& old_status);
// The whole of an open file from its start, whatever its offset.
[[nodiscard]] fs::SysResult<std::string> read_from_start(fs::FileSystem& files, int fd);
// Whether an open file holds exactly `expected`, read from its start.
[[nodiscard]] fs::SysResult<bool> holds_exactly(fs::FileSystem& files, int fd, std::string_view expected);
// Opens a file to look at it: never through a link, never waiting on a FIFO.
[[nodiscard]] fs::SysResult<int> open_for_check(fs::FileSystem& files, std::string const& path);
// An error by which a file system says it does not offer the exchange or the
// rename that never replaces.
[[nodiscard]] bool exchange_refused(int error);

// Carries the old file's metadata over to the open new file and sets its
// times to now. Best effort: every step runs, whatever the one before did.
void copy_file_metadata(fs::FileSystem& files, std::string const& old_path, int new_fd, fs::FileStat const& old_status);

// Copies one regular file to a path that must not exist yet: a clone when the
// volume can share data, else copy_file_range, else read and write; then the
// source's permission bits and extended attributes. A failed copy leaves no
// partial file behind.
[[nodiscard]] Result<void> copy_file(fs::FileSystem& files, std::string const& from, std::string const& to);

enum class SkipAppFolder {
    No,
    Yes, // leave out ".quillmere" at the top of the tree
};

// Copies the contents of the folder `from` into the existing folder `to`.
// Links, devices and sockets are not copied; a folder that already exists in
// `to` ends the copy. What was copied before a failure stays.
[[nodiscard]] Result<void> copy_tree(fs::FileSystem& files, std::string const& from, std::string const& to, SkipAppFolder skip);

// Removes the entry at `path` and, when it is a folder, everything in it.
// A link is removed itself, never followed, wherever it stands. Stops at the
// first failure; what was removed before it stays removed.
[[nodiscard]] Result<void> remove_tree(fs::FileSystem& files, std::string const& path);

// The file or folder being renamed, which must not count as a clash with its
// own new name.
struct EntryId {
    uint64_t device = 0;
    uint64_t inode = 0;
};

// A free name in `folder`: stem + extension, then stem + separator + "2" +
// extension, and so on. A candidate is taken when an entry of exactly that
// name exists, or one whose NFC, fully lower-cased name equals the
// candidate's, unless that entry is `excluded`. Never fails: a folder that
// cannot be listed leaves the exact test alone to decide.
[[nodiscard]] std::string unique_name(fs::FileSystem& files, std::string const& folder, std::string_view stem,
    std::string_view extension, char separator, std::optional<EntryId> excluded);

}
