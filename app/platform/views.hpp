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

    // Main thread only. Sends the page of the view `label` the input marker:
    // a key event that reaches the page after every input event already on its
    // way to that view (still held by the display server or the toolkit
    // included), so the page can tell when the keys typed before now have all
    // arrived. Asynchronous: the marker may go out after this returns. A
    // view that is gone fails without effect.
    virtual tl::expected<void, std::string> send_input_marker(std::string const& label) = 0;
};

}
