#pragma once

// Which workspace paths the application itself is about to change, when, and
// what it leaves there, so the file watcher can stay silent about them and
// only them. The Workspace and the watcher share one registry through a
// shared_ptr.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/fs.hpp"

namespace qm {

// What the file system tells of one entry, enough to see that it changed:
// another program's write moves the change time even when it puts the
// modification time back.
struct EntryStamp {
    fs::FileType type = fs::FileType::Other;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;

    bool operator==(EntryStamp const&) const = default;
};

[[nodiscard]] EntryStamp entry_stamp(fs::FileStat const& stat);

// What an own write leaves at its path. A change the watcher sees there is
// the application's only when the path still holds it: another program's
// write that follows a moment later leaves something else, and is heard.
struct OwnWriteOutcome {
    enum class Kind {
        Unknown, // not told (folders, pictures): anything there counts, within the window
        Absent, // removed or renamed away
        Bytes, // a file holding exactly these bytes
        Folder, // a folder holding exactly the entries of `below`, and nothing else
    };
    Kind kind = Kind::Unknown;
    uint64_t size = 0;
    std::string stamp; // the content stamp of the bytes
    // A folder's entries at any depth by their NFC paths below it, hidden
    // ones left out as the watcher leaves them out.
    std::map<std::string, EntryStamp, std::less<>> below;

    [[nodiscard]] static OwnWriteOutcome unknown() { return {}; }
    [[nodiscard]] static OwnWriteOutcome absent() { return { Kind::Absent, 0, {}, {} }; }
    [[nodiscard]] static OwnWriteOutcome bytes(std::string_view content);
    // A folder the application makes: nothing below it is its doing.
    [[nodiscard]] static OwnWriteOutcome empty_folder() { return { Kind::Folder, 0, {}, {} }; }

    bool operator==(OwnWriteOutcome const&) const = default;
};

class OwnWriteRegistry {
public:
    using Clock = std::chrono::steady_clock;

    // An entry this old is dropped by the next record.
    static constexpr auto k_max_age = std::chrono::seconds(30);

    struct Record {
        Clock::time_point at;
        OwnWriteOutcome outcome;
    };

    // The time of the last record of the key, if any.
    [[nodiscard]] std::optional<Clock::time_point> last_write(std::string_view key) const;
    // The last record of the key, if any.
    [[nodiscard]] std::optional<Record> last_record(std::string_view key) const;
    [[nodiscard]] size_t size() const;

private:
    friend void record_own_write(OwnWriteRegistry&, std::string_view, OwnWriteOutcome, Clock::time_point);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Record> m_entries;
};

// Records that the application is about to write, rename or remove the path
// `key` (a normalised workspace path), leaving `outcome` there, first dropping
// the entries that are 30 seconds old or older at `now`. An entry stamped
// after `now` stays. Callers record before the file-system call, both paths of
// a rename.
void record_own_write(OwnWriteRegistry& registry, std::string_view key, OwnWriteOutcome outcome, OwnWriteRegistry::Clock::time_point now);
void record_own_write(OwnWriteRegistry& registry, std::string_view key, OwnWriteOutcome outcome = OwnWriteOutcome::unknown());
void record_own_write(OwnWriteRegistry& registry, std::string_view key, OwnWriteRegistry::Clock::time_point now);

// The folder at `absolute` as it is, for a rename or move that carries it
// whole: every entry below it, links not followed. A folder that cannot be
// read is recorded without what it holds, which is then heard.
[[nodiscard]] OwnWriteOutcome folder_as_it_is(fs::FileSystem& files, std::string const& absolute);

}
