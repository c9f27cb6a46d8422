#pragma once

// Which workspace paths the application itself is about to change, and when,
// so the file watcher can stay silent about them.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

class OwnWriteRegistry {
public:
    using Clock = std::chrono::steady_clock;

    // Records the key at the current time, first dropping the entries that are
    // 30 seconds old or older.
    void record(std::string_view key);

    // The time of the last record of the key, if any.
    [[nodiscard]] std::optional<Clock::time_point> last_write(std::string_view key) const;

    // For tests: a record at a chosen time.
    void record_at(std::string_view key, Clock::time_point now);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Clock::time_point, std::less<>> m_entries;
};

inline void record_own_write(OwnWriteRegistry& registry, std::string_view key)
{
    registry.record(key);
}

}
