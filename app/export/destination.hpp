#pragma once

// Where an export goes: the save panel's answer, completed and recorded as
// handed out, and the folder remembered for the next time.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/export/state.hpp"
#include "core/result.hpp"

namespace qm::app {

// {dest}: the chosen path, or null when the person chose none.
[[nodiscard]] Result<nlohmann::json> export_destination(App& app, Exports& exports, std::optional<nlohmann::json> const& args);

// The handed-out destination, taken from the set: each serves one export.
[[nodiscard]] Result<std::string> check_export_dest(Exports& exports, std::string const& dest);

// What the panels start from: the setting `exportFolder` and the root, read
// under the workspace lock.
struct ExportPlaces {
    std::string root;
    std::optional<std::string> export_folder;
    std::optional<std::string> start_folder;
};
[[nodiscard]] Result<ExportPlaces> export_places(App& app);

// Shows a panel on the main thread and waits for its answer; none when the
// panel went away without one.
[[nodiscard]] std::optional<DialogAnswer> ask_panel(App& app, std::function<void(DialogService&, OneshotSender<DialogAnswer>)> show);

}
