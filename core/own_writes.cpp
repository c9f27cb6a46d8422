/*
 * Keeps a map from each workspace path to the time and outcome of the application's last write
 * there, guarded by one mutex so the writers and the watcher can share it. Old entries are pruned
 * only when a record is made, never when one is read. entry_stamp turns file metadata into
 * comparable stamps, and folder_as_it_is uses them to capture a whole folder tree before it is
 * carried elsewhere.
 */
#include "own_writes.hpp"

#include <vector>

#include "paths.hpp"
#include "stamp.hpp"
#include "unicode.hpp"

namespace qm {

namespace {

// Whole seconds scaled to nanoseconds plus the nanosecond part, so 2 s and 5 ns give 2000000005.
int64_t nanoseconds(timespec const& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}

EntryStamp entry_stamp(fs::FileStat const& stat)
{
    return { stat.type, stat.inode, stat.size, nanoseconds(stat.mtime), nanoseconds(stat.ctime) };
}

// Only the size and the content stamp are kept, not the bytes themselves.
OwnWriteOutcome OwnWriteOutcome::bytes(std::string_view content)
{
    return { Kind::Bytes, content.size(), content_stamp(content), {} };
}

std::optional<OwnWriteRegistry::Record> OwnWriteRegistry::last_record(std::string_view key) const
{
    // The record is returned as a copy made under the lock.
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(std::string(key));
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

std::optional<OwnWriteRegistry::Clock::time_point> OwnWriteRegistry::last_write(std::string_view key) const
{
    if (auto record = last_record(key))
        return record->at;
    return std::nullopt;
}

size_t OwnWriteRegistry::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void record_own_write(OwnWriteRegistry& registry, std::string_view key, OwnWriteOutcome outcome, OwnWriteRegistry::Clock::time_point now)
{
    std::lock_guard lock(registry.m_mutex);
    // An entry 30 seconds old or older at `now` is dropped: recorded at 10 s, it goes at 40 s. An
    // entry stamped after `now` is kept, as the subtraction would be negative.
    std::erase_if(registry.m_entries, [now](auto const& entry) {
        return entry.second.at <= now && now - entry.second.at >= OwnWriteRegistry::k_max_age;
    });
    // A new record replaces any earlier one for the same key, so only the last write to a path
    // counts.
    registry.m_entries.insert_or_assign(std::string(key), OwnWriteRegistry::Record { now, std::move(outcome) });
}

void record_own_write(OwnWriteRegistry& registry, std::string_view key, OwnWriteOutcome outcome)
{
    record_own_write(registry, key, std::move(outcome), OwnWriteRegistry::Clock::now());
}

void record_own_write(OwnWriteRegistry& registry, std::string_view key, OwnWriteRegistry::Clock::time_point now)
{
    record_own_write(registry, key, OwnWriteOutcome::unknown(), now);
}

OwnWriteOutcome folder_as_it_is(fs::FileSystem& files, std::string const& absolute)
{
    OwnWriteOutcome outcome = OwnWriteOutcome::empty_folder();
    // (absolute folder, its NFC path below the top)
    std::vector<std::pair<std::string, std::string>> folders { { absolute, "" } };
    // Walks the tree with an explicit stack. A folder that cannot be listed is skipped, so nothing
    // below it is recorded.
    while (!folders.empty()) {
        auto [folder, relative] = std::move(folders.back());
        folders.pop_back();
        auto entries = files.list_dir(folder);
        if (!entries)
            continue;
        for (auto const& entry : *entries) {
            // Hidden entries and nameless entries are left out.
            if (entry.name.empty() || entry.name.front() == '.')
                continue;
            auto path = join_fs(folder, entry.name);
            auto stat = files.lstat(path);
            if (!stat)
                continue;
            auto key = to_nfc(relative.empty() ? entry.name : relative + "/" + entry.name);
            outcome.below.insert_or_assign(key, entry_stamp(*stat));
            // lstat is used, so a link to a folder is recorded but not descended into.
            if (stat->type == fs::FileType::Directory)
                folders.emplace_back(std::move(path), std::move(key));
        }
    }
    return outcome;
}

}
