#pragma once

#include <atomic>
#include <cassert>
#include <memory>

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

}
