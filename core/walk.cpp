/*
 * Walks the notes folder depth first, runs each directory entry through classify_entry and reports
 * folders and notes to a visitor; it also turns file times into milliseconds. Names are checked as
 * UTF-8 and put into NFC before any test. Workspace paths therefore use NFC, while the file field
 * and the recursion keep the names as stored on disk.
 */
#include "walk.hpp"

#include "errors.hpp"
#include "paths.hpp"
#include "unicode.hpp"

namespace qm {

EntryKind classify_entry(fs::DirEntry const& entry, std::string& name)
{
    if (entry.type != fs::FileType::Regular && entry.type != fs::FileType::Directory)
        return EntryKind::Skipped;
    if (!is_valid_utf8(entry.name))
        return EntryKind::Skipped;
    name = to_nfc(entry.name);
    if (name.empty() || name.front() == '.')
        return EntryKind::Skipped;
    if (entry.type == fs::FileType::Regular)
        return is_note_file_name(name) ? EntryKind::Note : EntryKind::Skipped;
    return name == "assets" ? EntryKind::Skipped : EntryKind::Folder;
}

Result<void> walk_notes(fs::FileSystem& files, std::string const& folder, std::string const& dir, WalkVisitor const& visitor)
{
    auto entries = files.list_dir(folder);
    if (!entries)
        return fail(io_error(entries.error()));
    // One string serves every entry; classify_entry assigns it before it is read.
    std::string name;
    for (auto const& entry : *entries) {
        auto kind = classify_entry(entry, name);
        if (kind == EntryKind::Skipped)
            continue;
        std::string path = join_rel(dir, name);
        if (kind == EntryKind::Note) {
            TRY_VOID(visitor(WalkEntry { WalkEntry::Kind::Note, std::move(path), dir, std::move(name), join_fs(folder, entry.name) }));
        } else {
            // The folder's path is copied rather than moved, since the recursive call below passes
            // it as its children's dir.
            TRY_VOID(visitor(WalkEntry { WalkEntry::Kind::Folder, path, dir, std::move(name), {} }));
            TRY_VOID(walk_notes(files, join_fs(folder, entry.name), path, visitor));
        }
    }
    return {};
}

uint64_t mtime_millis(timespec time)
{
    if (time.tv_sec < 0 || time.tv_nsec < 0 || time.tv_nsec >= 1'000'000'000)
        return 0;
    // tv_sec 1 with tv_nsec 999999999 gives 1999: nanoseconds are truncated, not rounded.
    return static_cast<uint64_t>(time.tv_sec) * 1000 + static_cast<uint64_t>(time.tv_nsec) / 1'000'000;
}

}
