#pragma once

// Events from the native side to the pages.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "app/platform/views.hpp"

namespace qm::app {

class App;

// Letters and digits in the Unicode sense, "-", "/", ":" and "_"; not empty.
[[nodiscard]] bool is_valid_event_name(std::string_view name);

// Checks the name, serialises the payload once and queues one delivery to
// every web view on the main thread, so events from one thread keep their
// order. Callable from any thread; never waits for the pages. Fails with the
// shell's text when the name is refused or the event loop has ended.
tl::expected<void, std::string> emit(App& app, std::string_view event, nlohmann::json const& payload, EventTarget target);

// To the windows and web views labelled "main" (and every listener registered
// for any target).
tl::expected<void, std::string> emit_to_main(App& app, std::string_view event, nlohmann::json const& payload);

}
