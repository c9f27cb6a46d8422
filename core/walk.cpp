#include "walk.hpp"

#include "errors.hpp"
#include "paths.hpp"
#include "unicode.hpp"

namespace qm {

Result<void> walk_notes(fs::FileSystem& files, std::string const& folder, std::string const& dir, WalkVisitor const& visitor)
{
    auto entries = files.list_dir(folder);
    if (!entries)
        return fail(io_error(entries.error()));
    for (auto const& entry : *entries) {
        if (!is_valid_utf8(entry.name))
            continue;
        std::string name = to_nfc(entry.name);
        if (name.empty() || name.front() == '.')
            continue;
        std::string path = join_rel(dir, name);
        if (entry.type == fs::FileType::Regular && is_note_file_name(name)) {
            TRY_VOID(visitor(WalkEntry { WalkEntry::Kind::Note, std::move(path), dir, std::move(name), join_fs(folder, entry.name) }));
        } else if (entry.type == fs::FileType::Directory && name != "assets") {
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
    return static_cast<uint64_t>(time.tv_sec) * 1000 + static_cast<uint64_t>(time.tv_nsec) / 1'000'000;
}

}
