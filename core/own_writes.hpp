#pragma once

// Which workspace paths the application itself is about to change, and when,
// so the file watcher can stay silent about them. The Workspace and the
// watcher share one registry through a shared_ptr.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qm {

class OwnWriteRegistry {
public:
    using Clock = std::chrono::steady_clock;

    // An entry this old is dropped by the next record.
    static constexpr auto k_max_age = std::chrono::seconds(30);

    // The time of the last record of the key, if any.
    [[nodiscard]] std::optional<Clock::time_point> last_write(std::string_view key) const;
    [[nodiscard]] size_t size() const;

private:
    friend void record_own_write(OwnWriteRegistry&, std::string_view, Clock::time_point);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Clock::time_point> m_entries;
};

// Records that the application is about to write, rename or remove the path
// `key` (a normalised workspace path), first dropping the entries that are 30
// seconds old or older at `now`. An entry stamped after `now` stays. Callers
// record before the file-system call, both paths of a rename.
void record_own_write(OwnWriteRegistry& registry, std::string_view key, OwnWriteRegistry::Clock::time_point now);
void record_own_write(OwnWriteRegistry& registry, std::string_view key);

}
