#pragma once

// What the host and the features announce, and who follows it. A feature
// that must follow another's change subscribes here at setup instead of
// calling into that feature, so no feature folder knows another.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings.hpp"

namespace qm::app {

// Subscribers are called on the publisher's thread, in the order they
// subscribed. The list is copied before the calls, so a subscriber may
// publish (to this topic or another) or subscribe without deadlock.
template<typename Message>
class Topic {
public:
    using Subscriber = std::function<void(Message const&)>;

    void subscribe(Subscriber subscriber)
    {
        std::lock_guard lock(m_mutex);
        m_subscribers.push_back(std::make_shared<Subscriber const>(std::move(subscriber)));
    }

    void publish(Message const& message) const
    {
        std::vector<std::shared_ptr<Subscriber const>> subscribers;
        {
            std::lock_guard lock(m_mutex);
            subscribers = m_subscribers;
        }
        for (auto const& subscriber : subscribers)
            (*subscriber)(message);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Subscriber const>> m_subscribers;
};

// A successful settings write, also one that changed nothing: a shortcut the
// system refused is tried again when the same text is saved again.
struct SettingsChange {
    Settings before;
    Settings after;
};

// The capture shortcut registered now; none when the last apply registered
// nothing.
struct CaptureShortcutChange {
    std::optional<std::string> shortcut;
};

struct Topics {
    // On the writer's thread (a worker) with the workspace lock held, so
    // subscribers see the writes in the order they were made. A subscriber
    // neither takes the workspace lock nor waits: it posts or emits.
    Topic<SettingsChange> settings_changed;
    // On the main thread, after every apply of the capture shortcut that
    // changed something.
    Topic<CaptureShortcutChange> capture_shortcut_changed;
};

}
