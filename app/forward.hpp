#pragma once

// Forwarding of the 26 workspace commands to the workspace library, and the
// host's one way to read and write the settings.

#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"
#include "settings.hpp"
#include "workspace.hpp"

namespace qm::app {

class App;
class Ws;

// Runs one workspace operation under the lock, then makes sure the watcher
// runs (not after a lock failure). The result is the operation's, unchanged.
// An absent `args` reaches the operation as null.
[[nodiscard]] Result<nlohmann::json> run_op(App& app, Ws& ws, std::string_view operation, std::optional<nlohmann::json> args);

// Runs `work` under the lock, then makes sure the watcher runs, as run_op
// does, for work that answers something other than an operation's JSON.
[[nodiscard]] Result<void> run_locked(App& app, Ws& ws, std::function<Result<void>(Workspace&)> const& work);

// As run_op, its answer written to `sink` as compact JSON text, the bytes
// run_op's value dumps to.
[[nodiscard]] Result<void> run_op_text(App& app, Ws& ws, std::string_view operation, std::optional<nlohmann::json> args,
    std::function<void(std::string_view)> const& sink);

// Applies `changes` (an object of settings members; null is an empty one) as
// "settingsSet" does, the caller holding the workspace lock. A successful
// write, one that changed nothing included, is published to
// `settings_changed` before the lock is released.
[[nodiscard]] Result<Settings> write_settings(App& app, Workspace& workspace, nlohmann::json changes);

// The settings_set command: write_settings under the lock, then the watcher
// as run_op; the answer is the settings record.
[[nodiscard]] Result<nlohmann::json> run_settings_set(App& app, Ws& ws, std::optional<nlohmann::json> args);

}
