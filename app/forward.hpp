#pragma once

// Forwarding of the 26 workspace commands to the workspace library.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace qm::app {

class App;
class Ws;

// Runs one workspace operation under the lock, then makes sure the watcher
// runs (not after a lock failure). After a successful "settingsSet" it
// re-applies the capture shortcut on the main thread and sends
// "settings-changed" to the capture page. The result is the operation's,
// unchanged. An absent `args` reaches the operation as null.
[[nodiscard]] Result<nlohmann::json> run_op(App& app, Ws& ws, std::string_view operation, std::optional<nlohmann::json> args);

}
