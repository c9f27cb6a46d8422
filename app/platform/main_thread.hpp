#pragma once

// The main thread: the one thread that owns windows, web views, the clipboard
// and every other toolkit object. Work reaches it only through `post`.

#include <memory>
#include <type_traits>
#include <utility>

namespace qm::app {

// A move-only closure, so a task can own the sending end of a one-shot
// channel or a command's resolver: dropping the task unrun closes the channel.
class Task {
public:
    Task() = default;
    template<typename F>
        requires(!std::is_same_v<std::decay_t<F>, Task> && std::is_invocable_v<F&>)
    Task(F function) // NOLINT: implicit on purpose, like std::function
        : m_body(std::make_unique<Body<F>>(std::move(function)))
    {
    }

    void operator()()
    {
        if (m_body)
            m_body->run();
    }
    [[nodiscard]] explicit operator bool() const { return m_body != nullptr; }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void run() = 0;
    };
    template<typename F>
    struct Body final : Base {
        explicit Body(F f)
            : function(std::move(f))
        {
        }
        void run() override { function(); }
        F function;
    };
    std::unique_ptr<Base> m_body;
};

class MainThread {
public:
    virtual ~MainThread() = default;

    // On the main thread the task runs at once, inside this call; from any
    // other thread it is queued behind earlier posts (first in, first out)
    // and the call returns without waiting. Once the event loop has ended the
    // answer is false and the task is released unrun.
    [[nodiscard]] virtual bool post(Task task) = 0;

    [[nodiscard]] virtual bool is_main_thread() const = 0;
};

}
