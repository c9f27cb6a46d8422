#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// To every listener (`label` empty), or to the listeners registered for any
// target or for this label, in every web view.
struct EventTarget {
    std::optional<std::string> label;

    [[nodiscard]] static EventTarget all() { return {}; }
    [[nodiscard]] static EventTarget to(std::string label) { return { std::move(label) }; }
    bool operator==(EventTarget const&) const = default;
};

class WebViews {
public:
    virtual ~WebViews() = default;

    // Main thread only. Hands the event to the page of every web view; each
    // page applies the target rule to its own listeners. The payload is JSON
    // text, never spliced into script.
    virtual tl::expected<void, std::string> deliver_event(
        std::string const& event, std::string const& payload_json, EventTarget const& target)
        = 0;
};

}
