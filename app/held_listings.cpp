#include "app/held_listings.hpp"

#include <algorithm>

#include <malloc.h>

namespace qm::app {

HeldListings::Held HeldListings::hold(TreeListing listing)
{
    auto shared = std::make_shared<TreeListing const>(std::move(listing));
    std::shared_ptr<TreeListing const> dropped;
    std::lock_guard lock(m_mutex);
    if (m_held.size() == k_held) {
        // Freed outside the lock: tens of MB at 100,000 notes.
        dropped = std::move(m_held.front().listing);
        m_held.pop_front();
    }
    m_held.push_back({ ++m_last, shared });
    return { m_last, std::move(shared) };
}

std::shared_ptr<TreeListing const> HeldListings::find(uint64_t id) const
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_held.begin(), m_held.end(), [&](Held const& held) { return held.id == id; });
    return it == m_held.end() ? nullptr : it->listing;
}

void HeldListings::release(uint64_t id)
{
    {
        std::shared_ptr<TreeListing const> dropped;
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_held.begin(), m_held.end(), [&](Held const& held) { return held.id == id; });
        if (it == m_held.end())
            return;
        dropped = std::move(it->listing);
        m_held.erase(it);
    }
    // Its blocks were made by the walk's threads, in their own allocator
    // arenas: given back, not kept for threads that may never ask again.
    malloc_trim(0);
}

}
