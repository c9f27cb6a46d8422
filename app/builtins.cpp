#include "app/builtins.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/events.hpp"
#include "app/platform/bridge.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

// What the main window's page may call of the shell.
constexpr std::array<std::string_view, 17> k_default = {
    "app.version",
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    "window.close",
    "window.hide",
    "window.is_maximized",
    "window.is_minimized",
    "window.is_visible",
    "window.set_theme",
    "window.start_dragging",
    "window.theme",
    "window.toggle_maximize",
    "window_state.restore",
    "window_state.save",
    "window_state.file_name",
};

// The capture page: its events and its window's theme, nothing else.
constexpr std::array<std::string_view, 6> k_capture = {
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    "window.set_theme",
    "window.theme",
};

// A page registers a listener with the shell before it keeps it; the shell
// checks the event's name the way it checks the names it sends.
void listen(BridgeCall& call)
{
    Json args = Json::parse(std::get<std::string>(call.payload), nullptr, false);
    auto event = args.is_object() ? args.find("event") : args.end();
    if (!args.is_object() || event == args.end() || !event->is_string()) {
        call.resolver.reject_plain("event.listen takes { event, target? }");
        return;
    }
    auto name = event->get<std::string>();
    if (!is_valid_event_name(name)) {
        call.resolver.reject_plain(fmt::format("event name {} may hold only letters, digits, '-', '/', ':' and '_'", quoted_form(name)));
        return;
    }
    call.resolver.resolve("null");
}

}

std::optional<std::string_view> capability_of_window(std::string_view window_label)
{
    if (window_label == "main")
        return "default";
    if (window_label == "capture")
        return "capture";
    return std::nullopt;
}

bool capability_grants(std::string_view capability, std::string_view builtin)
{
    auto holds = [&](auto const& set) { return std::find(set.begin(), set.end(), builtin) != set.end(); };
    if (capability == "default")
        return holds(k_default);
    if (capability == "capture")
        return holds(k_capture);
    return false;
}

void run_builtin(App&, BridgeCall& call)
{
    auto capability = capability_of_window(call.window_label);
    if (!capability || !capability_grants(*capability, call.name)) {
        call.resolver.reject_plain(fmt::format("{} not allowed for window {}", quoted_form(call.name), quoted_form(call.window_label)));
        return;
    }
    if (std::holds_alternative<RawBytes>(call.payload)) {
        call.resolver.reject_plain(fmt::format("{} takes a JSON object", quoted_form(call.name)));
        return;
    }
    if (call.name == "event.listen") {
        listen(call);
        return;
    }
    call.resolver.reject_plain(fmt::format("{} is not available in this build", quoted_form(call.name)));
}

}
