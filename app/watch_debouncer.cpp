#include "app/watch_debouncer.hpp"

#include <algorithm>

namespace qm::app {

Debouncer::Debouncer(Clock const& clock, Handler handler)
    : m_clock(clock)
    , m_handler(std::move(handler))
{
}

Debouncer::~Debouncer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Debouncer::changed(std::string const& absolute_path)
{
    auto now = m_clock.now();
    std::lock_guard lock(m_mutex);
    // A rescan on its way covers every change made before the page reloads.
    if (m_rescan_since)
        return;
    auto [it, inserted] = m_pending.try_emplace(absolute_path, Pending { m_next_order, now });
    if (inserted)
        ++m_next_order;
    else
        it->second.last_change = now;
    if (m_pending.size() > k_max_pending) {
        m_pending.clear();
        m_rescan_since = now;
    }
}

void Debouncer::rescan()
{
    auto now = m_clock.now();
    std::lock_guard lock(m_mutex);
    m_pending.clear();
    if (!m_rescan_since)
        m_rescan_since = now;
}

void Debouncer::error(std::string const& message)
{
    std::lock_guard lock(m_mutex);
    m_errors.push_back(message);
}

std::optional<WatchBatch> Debouncer::take_due(Clock::TimePoint now)
{
    std::lock_guard lock(m_mutex);
    if (!m_errors.empty()) {
        WatchBatch batch;
        batch.errors = std::move(m_errors);
        m_errors.clear();
        return batch;
    }
    if (m_rescan_since) {
        if (now - *m_rescan_since < k_timeout)
            return std::nullopt;
        m_rescan_since.reset();
        WatchBatch batch;
        batch.events.push_back({ {}, true });
        return batch;
    }
    std::vector<std::pair<size_t, std::string>> due;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (now - it->second.last_change >= k_timeout) {
            due.emplace_back(it->second.order, it->first);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    if (due.empty())
        return std::nullopt;
    std::sort(due.begin(), due.end());
    WatchBatch batch;
    batch.events.reserve(due.size());
    for (auto& [order, path] : due)
        batch.events.push_back({ { std::move(path) }, false });
    return batch;
}

void Debouncer::start()
{
    m_thread = std::thread([this] { run(); });
}

void Debouncer::run()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, k_tick, [this] { return m_stopping; }))
                return;
        }
        // Two batches may be due at once (errors, then events). One reading of the clock per
        // tick: reading it again would let a busy writer's paths trickle out as a stream of
        // tiny batches, each a reload of the page.
        auto const now = m_clock.now();
        while (auto batch = take_due(now))
            m_handler(*batch);
    }
}

}
