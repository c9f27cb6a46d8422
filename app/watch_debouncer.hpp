#pragma once

// Turns the notifier's stream of raw changes into batches: every tick, the
// paths that have been quiet for the timeout leave together, in the order
// they were first seen. A lost track (rescan) or a notifier error leaves on
// the next tick that is due, as its own batch.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/platform/clock.hpp"
#include "app/platform/tree_watch.hpp"

namespace qm::app {

struct WatchEvent {
    std::vector<std::string> paths; // absolute
    bool rescan = false;

    bool operator==(WatchEvent const&) const = default;
};

// Either errors, or events in the notifier's order.
struct WatchBatch {
    std::vector<std::string> errors;
    std::vector<WatchEvent> events;

    bool operator==(WatchBatch const&) const = default;
};

class Debouncer final : public ChangeSink {
public:
    using Duration = std::chrono::steady_clock::duration;
    using Handler = std::function<void(WatchBatch const&)>;

    static constexpr Duration k_timeout = std::chrono::milliseconds(300);
    static constexpr Duration k_tick = std::chrono::milliseconds(75);
    // Past this many waiting paths the batch becomes one rescan: memory stays
    // bounded however much another program writes.
    static constexpr size_t k_max_pending = 100000;

    Debouncer(Clock const& clock, Handler handler);
    ~Debouncer() override;

    void changed(std::string const& absolute_path) override;
    void rescan() override;
    void error(std::string const& message) override;

    // What is due at `now`, taken out; nothing when nothing is due. The
    // error batch comes before the events.
    [[nodiscard]] std::optional<WatchBatch> take_due(Clock::TimePoint now);

    // Starts the thread that ticks and hands each due batch to the handler.
    // Throws std::system_error when no thread can be had.
    void start();

private:
    void run();

    struct Pending {
        size_t order;
        Clock::TimePoint last_change;
    };

    Clock const& m_clock;
    Handler m_handler;

    std::mutex m_mutex;
    std::unordered_map<std::string, Pending> m_pending;
    size_t m_next_order = 0;
    std::optional<Clock::TimePoint> m_rescan_since;
    std::vector<std::string> m_errors;

    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

}
