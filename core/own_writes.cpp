#include "own_writes.hpp"

namespace qm {

std::optional<OwnWriteRegistry::Clock::time_point> OwnWriteRegistry::last_write(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(std::string(key));
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

size_t OwnWriteRegistry::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void record_own_write(OwnWriteRegistry& registry, std::string_view key, OwnWriteRegistry::Clock::time_point now)
{
    std::lock_guard lock(registry.m_mutex);
    std::erase_if(registry.m_entries, [now](auto const& entry) {
        return entry.second <= now && now - entry.second >= OwnWriteRegistry::k_max_age;
    });
    registry.m_entries.insert_or_assign(std::string(key), now);
}

void record_own_write(OwnWriteRegistry& registry, std::string_view key)
{
    record_own_write(registry, key, OwnWriteRegistry::Clock::now());
}

}
