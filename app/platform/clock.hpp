#pragma once

#include <chrono>
#include <thread>

namespace qm::app {

// The monotonic clock the own-write registry is stamped with and the quit
// watchdog sleeps on, behind a seam so tests can move time by hand.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    [[nodiscard]] virtual TimePoint now() const = 0;
    // Blocks the calling thread for `duration`; a signal does not cut it short.
    virtual void sleep_for(std::chrono::steady_clock::duration duration) const = 0;
};

class SteadyClock final : public Clock {
public:
    [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now(); }
    // sleep_for resumes after EINTR with the time that remains.
    void sleep_for(std::chrono::steady_clock::duration duration) const override { std::this_thread::sleep_for(duration); }
};

}
