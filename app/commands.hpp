#pragma once

// The command handler: the join of the 57 application commands. Each feature
// keeps its own table (app/workspace_commands.cpp, app/host_commands.cpp and
// commands.cpp in app/capture/, app/export/, app/pictures/, app/desktop/ and
// app/update/), written against app/command_spec.hpp; the handler joins them once, here,
// above every feature. tests/cases/commands.json lists them all, with the
// host's built-ins (app/builtins.hpp), and both sides are checked against it.

#include <span>
#include <string_view>

#include "app/command_spec.hpp"

namespace qm::app {

// One feature's commands.
struct FeatureCommands {
    std::string_view feature;
    std::span<CommandSpec const> commands;
};

// The feature tables in the order they are joined.
[[nodiscard]] std::span<FeatureCommands const> feature_commands();

// Every command of every feature, joined once.
[[nodiscard]] std::span<CommandSpec const> command_table();

// Exact, case-sensitive; names outside 6 to 21 bytes are declined unread.
[[nodiscard]] CommandSpec const* find_command(std::string_view name);

// Main thread. Takes the call (moving it out) when the name is in the table
// and answers true; a task command is started and not waited for. Declines
// with false and leaves the call untouched otherwise.
bool command_handler(App& app, BridgeCall& call);

// Main thread. Everything the bridge receives: refuses pages off the
// application's origin, gates the host's built-in commands by the calling
// window's capability, then hands application commands to the handler and
// refuses names it declines.
void route_call(App& app, BridgeCall call);

}
