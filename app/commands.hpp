#pragma once

// The command handler: the 55 application commands, how each takes its
// arguments, where it runs and what answers it. Each feature keeps its own
// table (app/workspace_commands.cpp, app/shell_commands.cpp and
// commands.cpp in app/capture/, app/export/, app/desktop/ and app/update/);
// the handler joins them once. tests/cases/commands.json lists them all and
// both sides are checked against it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "app/app.hpp"
#include "app/platform/bridge.hpp"

namespace qm::app {

enum class ArgStyle {
    Args, // the payload's member "args", optional
    Url,  // the payload's top-level string "url", required
    None, // nothing is read
};

// How the command's failures reach the page.
enum class ErrorForm {
    CommandError, // {code, message}
    Plain,        // a plain string
};

struct CommandSpec;

// Runs the command and answers the call, on the main thread for an at-once
// command, else on a worker of its pool.
using CommandRun = void (*)(App& app, CommandSpec const& entry, BridgeCall& call);

struct CommandSpec {
    std::string_view name;
    std::string_view method; // the page's method name; empty when the page sends the command itself
    ArgStyle args;
    bool at_once; // answered on the main thread inside the handler
    TaskPool pool;
    ErrorForm errors;
    CommandRun run;
};

// The common shape: a task with its arguments under "args" and
// {code, message} errors.
constexpr CommandSpec task_command(std::string_view name, std::string_view method, CommandRun run,
    TaskPool pool = TaskPool::Commands, ArgStyle args = ArgStyle::Args)
{
    return { name, method, args, false, pool, ErrorForm::CommandError, run };
}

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

// The `args` convention: the member "args" when the payload is an object
// holding a non-null one, else none. Raw bytes and unreadable JSON are the
// shell's refusal, a plain string.
[[nodiscard]] tl::expected<std::optional<nlohmann::json>, std::string> read_args(std::string_view command, Payload const& payload);
// The `url` convention: a required top-level string.
[[nodiscard]] tl::expected<std::string, std::string> read_url(std::string_view command, Payload const& payload);

// The answer of a command whose feature is not built yet: "not_implemented"
// in the command's error form, after its arguments are read as its
// convention says, so bad input is refused the same way either way.
void not_built(App& app, CommandSpec const& entry, BridgeCall& call);

// Main thread. Takes the call (moving it out) when the name is in the table
// and answers true; a task command is started and not waited for. Declines
// with false and leaves the call untouched otherwise.
bool command_handler(App& app, BridgeCall& call);

// Main thread. Everything the bridge receives: refuses pages off the
// application's origin, gates the shell's built-in commands by the calling
// window's capability, then hands application commands to the handler and
// refuses names it declines.
void route_call(App& app, BridgeCall call);

}
