#pragma once

// Whole listings a page takes in pieces. At 100,000 notes one reply of the
// listing crosses to the page as four copies of its text at once (ours, the
// engine's string, its serialised form and the message); in pieces of a few
// MB, only the listing's rows stay in the host while the page asks for the
// next piece. Every piece of one listing comes from that listing, so the page
// joins them into exactly the answer one reply would have given.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "library.hpp"

namespace qm::app {

class HeldListings {
public:
    // Listings held at once. A page lists one at a time, but a second page or
    // a check of the folders may list beside it; past this the oldest is let
    // go, and its reader asks for one whole reply instead.
    static constexpr size_t k_held = 3;

    struct Held {
        uint64_t id;
        std::shared_ptr<TreeListing const> listing;
    };

    // Holds `listing` until its last piece is taken; answers it with its number.
    Held hold(TreeListing listing);
    // The listing numbered `id`, or none once it was let go. Shared, so a
    // piece being written outlives the listing's release.
    [[nodiscard]] std::shared_ptr<TreeListing const> find(uint64_t id) const;
    void release(uint64_t id);

private:
    mutable std::mutex m_mutex;
    uint64_t m_last = 0;
    std::deque<Held> m_held;
};

}
