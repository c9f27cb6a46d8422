#pragma once

// The managed state: what the host and each feature keep for the life of the
// process. The host's own (the workspace, the watcher's slot, the topics the
// features follow each other through and the listings a page takes in
// pieces) are fields; each feature declares its state in its own folder and
// setup registers it, in a fixed order, by type. Commands find it here.

#include <atomic>
#include <cassert>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

#include "app/held_listings.hpp"
#include "app/topics.hpp"
#include "app/ws_lock.hpp"

namespace qm::app {

// One managed state: registered once, looked up from any thread, alive until
// the process ends. Lookups before registration find nothing.
template<typename T>
class Managed {
public:
    void set(std::unique_ptr<T> value)
    {
        assert(!m_value.load() && "a managed state is registered once");
        m_owner = std::move(value);
        m_value.store(m_owner.get(), std::memory_order_release);
    }

    [[nodiscard]] T* get() const { return m_value.load(std::memory_order_acquire); }

private:
    std::unique_ptr<T> m_owner;
    std::atomic<T*> m_value { nullptr };
};

class RunningWatcher;

// At most one running watcher, never removed once set.
struct WatchSlot {
    WatchSlot();
    ~WatchSlot();

    std::mutex mutex;
    std::unique_ptr<RunningWatcher> watcher;
};

class ManagedState {
public:
    ManagedState() = default;
    ManagedState(ManagedState const&) = delete;
    ManagedState& operator=(ManagedState const&) = delete;
    // The last registered goes first, as members of a struct would.
    ~ManagedState()
    {
        while (!m_features.empty())
            m_features.pop_back();
    }

    Managed<Ws> ws;
    Managed<WatchSlot> watch_slot;
    // Subscribed to at setup, before any state is used.
    Topics topics;
    HeldListings held_listings;

    // A feature's state, once per type.
    template<typename T>
    void manage(std::unique_ptr<T> value)
    {
        std::lock_guard lock(m_mutex);
        assert(!find(typeid(T)) && "a managed state is registered once");
        m_features.push_back({ typeid(T), std::shared_ptr<void>(std::move(value)) });
    }

    // Any thread; none before its registration.
    template<typename T>
    [[nodiscard]] T* get() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<T*>(find(typeid(T)));
    }

private:
    struct Feature {
        std::type_index type;
        std::shared_ptr<void> value;
    };

    [[nodiscard]] void* find(std::type_index type) const
    {
        for (auto const& feature : m_features) {
            if (feature.type == type)
                return feature.value.get();
        }
        return nullptr;
    }

    mutable std::mutex m_mutex;
    std::vector<Feature> m_features;
};

}
