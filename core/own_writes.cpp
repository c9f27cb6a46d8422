#include "own_writes.hpp"

#include "stamp.hpp"

namespace qm {

OwnWriteOutcome OwnWriteOutcome::bytes(std::string_view content)
{
    return { Kind::Bytes, content.size(), content_stamp(content) };
}

std::optional<OwnWriteRegistry::Record> OwnWriteRegistry::last_record(std::string_view key) const
{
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
    std::erase_if(registry.m_entries, [now](auto const& entry) {
        return entry.second.at <= now && now - entry.second.at >= OwnWriteRegistry::k_max_age;
    });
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

}
