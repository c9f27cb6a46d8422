#include "own_writes.hpp"

namespace qm {

void OwnWriteRegistry::record(std::string_view key)
{
    record_at(key, Clock::now());
}

void OwnWriteRegistry::record_at(std::string_view key, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    constexpr auto max_age = std::chrono::seconds(30);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry stamped after `now` stays.
        if (it->second <= now && now - it->second >= max_age)
            it = m_entries.erase(it);
        else
            ++it;
    }
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        m_entries.emplace(std::string(key), now);
    else
        it->second = now;
}

std::optional<OwnWriteRegistry::Clock::time_point> OwnWriteRegistry::last_write(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

}
