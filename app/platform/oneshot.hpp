#pragma once

// A channel that carries at most one value from one thread to another. The
// waiting side tells three endings apart: a value arrived, the sending end was
// dropped without sending, or its deadline passed. Dropping the sender unsent
// (a task released unrun, a completion that never came) wakes the waiter at
// once, so nobody waits for a deadline that cannot be met.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/platform/clock.hpp"

namespace qm::app {

namespace oneshot_detail {

template<typename T>
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
};

}

template<typename T>
class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<oneshot_detail::Shared<T>> shared)
        : m_shared(std::move(shared))
    {
    }
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept
    {
        close();
        m_shared = std::move(other.m_shared);
        return *this;
    }
    OneshotSender(OneshotSender const&) = delete;
    OneshotSender& operator=(OneshotSender const&) = delete;
    ~OneshotSender() { close(); }

    // False when the receiver stopped waiting or this end sent already: the
    // value is dropped.
    bool send(T value)
    {
        if (!m_shared)
            return false;
        auto shared = std::move(m_shared);
        std::lock_guard lock(shared->mutex);
        shared->sender_gone = true;
        if (shared->receiver_gone)
            return false;
        shared->value = std::move(value);
        shared->changed.notify_all();
        return true;
    }

private:
    void close()
    {
        if (!m_shared)
            return;
        auto shared = std::move(m_shared);
        std::lock_guard lock(shared->mutex);
        shared->sender_gone = true;
        shared->changed.notify_all();
    }

    std::shared_ptr<oneshot_detail::Shared<T>> m_shared;
};

enum class OneshotEnd {
    Value,
    Dropped,  // the sender went away without sending
    Deadline, // the deadline passed first
};

template<typename T>
struct OneshotOutcome {
    OneshotEnd end;
    std::optional<T> value; // set when `end` is Value
};

template<typename T>
class OneshotReceiver {
public:
    explicit OneshotReceiver(std::shared_ptr<oneshot_detail::Shared<T>> shared)
        : m_shared(std::move(shared))
    {
    }
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;
    OneshotReceiver(OneshotReceiver const&) = delete;
    OneshotReceiver& operator=(OneshotReceiver const&) = delete;
    ~OneshotReceiver()
    {
        if (!m_shared)
            return;
        std::lock_guard lock(m_shared->mutex);
        m_shared->receiver_gone = true;
        m_shared->value.reset();
    }

    // Waits until `deadline` by `clock`. The clock may be a test's, moved by
    // hand: the wait looks at it again at least every few milliseconds. Once
    // this returns Deadline the receiver stops listening, so a late value is
    // dropped by its sender, not kept.
    OneshotOutcome<T> wait_until(Clock const& clock, Clock::TimePoint deadline)
    {
        using namespace std::chrono_literals;
        std::unique_lock lock(m_shared->mutex);
        while (true) {
            if (m_shared->value)
                return take(lock);
            if (m_shared->sender_gone)
                return { OneshotEnd::Dropped, std::nullopt };
            auto left = deadline - clock.now();
            if (left <= Clock::TimePoint::duration::zero()) {
                m_shared->receiver_gone = true;
                return { OneshotEnd::Deadline, std::nullopt };
            }
            m_shared->changed.wait_for(lock, std::min<Clock::TimePoint::duration>(left, 5ms));
        }
    }

    // Without a deadline: a value, or the sender dropped.
    OneshotOutcome<T> wait()
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->changed.wait(lock, [&] { return m_shared->value || m_shared->sender_gone; });
        if (m_shared->value)
            return take(lock);
        return { OneshotEnd::Dropped, std::nullopt };
    }

private:
    OneshotOutcome<T> take(std::unique_lock<std::mutex>&)
    {
        OneshotOutcome<T> outcome { OneshotEnd::Value, std::move(m_shared->value) };
        m_shared->value.reset();
        m_shared->receiver_gone = true;
        return outcome;
    }

    std::shared_ptr<oneshot_detail::Shared<T>> m_shared;
};

template<typename T>
[[nodiscard]] std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot()
{
    auto shared = std::make_shared<oneshot_detail::Shared<T>>();
    return { OneshotSender<T>(shared), OneshotReceiver<T>(shared) };
}

// A sending end shared by several parties (a posted closure and a
// completion the toolkit calls later): whichever finishes first sends, every
// later send is dropped. When the last holder lets go unsent, the receiver
// hears "dropped".
template<typename T>
class SenderSlot {
public:
    explicit SenderSlot(OneshotSender<T> sender)
        : m_sender(std::move(sender))
    {
    }

    bool send(T value)
    {
        std::optional<OneshotSender<T>> sender;
        {
            std::lock_guard lock(m_mutex);
            sender.swap(m_sender);
        }
        return sender && sender->send(std::move(value));
    }

private:
    std::mutex m_mutex;
    std::optional<OneshotSender<T>> m_sender;
};

}
