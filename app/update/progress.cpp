/*
 * Decides which download chunks produce a progress event by tracking bytes done and the last
 * reported key, a percentage or a unit count.
 */
#include "app/update/progress.hpp"

#include <limits>

namespace qm::app {

namespace {

constexpr uint64_t k_unit = 262144;

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t saturating_times_100(uint64_t a)
{
    return a > std::numeric_limits<uint64_t>::max() / 100 ? std::numeric_limits<uint64_t>::max() : a * 100;
}

}

std::optional<ProgressEvent> ProgressRule::chunk(uint64_t length)
{
    m_done = saturating_add(m_done, length);
    // A total of zero says nothing about the size: count units instead.
    bool sized = m_total && *m_total != 0;
    // With a total of 1000, chunks of 5, 4 and 1 give keys 0, 0 and 1: events come at the first
    // and third only.
    uint64_t key = sized ? saturating_times_100(m_done) / *m_total : m_done / k_unit;
    bool final = m_total && m_done == *m_total;
    bool changed = !m_key || *m_key != key;
    m_key = key;
    if (!changed && !final)
        return std::nullopt;
    return ProgressEvent { m_done, m_total };
}

}
