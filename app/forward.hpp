#pragma once

// Forwarding of the 26 workspace commands to the workspace library.

#include <functional>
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

// As run_op for an operation with no follow-up, its answer written to `sink`
// as compact JSON text, the bytes run_op's value dumps to.
[[nodiscard]] Result<void> run_op_text(App& app, Ws& ws, std::string_view operation, std::optional<nlohmann::json> args,
    std::function<void(std::string_view)> const& sink);

}
