#pragma once

// The command handler: the 54 application commands, how each takes its
// arguments, where it runs and what answers it.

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

enum class Work {
    Workspace,     // forwarded to the workspace library under the lock
    NotBuilt,      // subsystems still to come: {code: "not_implemented"}
    NotBuiltPlain, // the same, for the three commands whose errors are plain strings
    Quit,
    TitlebarDoubleClick,
};

struct CommandSpec {
    std::string_view name;
    ArgStyle args;
    bool at_once; // answered on the main thread inside the handler
    TaskPool pool;
    Work work;
    std::string_view operation; // the workspace operation, for Work::Workspace
};

[[nodiscard]] std::span<CommandSpec const> command_table();

// Exact, case-sensitive; names outside 6 to 21 bytes are declined unread.
[[nodiscard]] CommandSpec const* find_command(std::string_view name);

// The `args` convention: the member "args" when the payload is an object
// holding a non-null one, else none. Raw bytes and unreadable JSON are the
// shell's refusal, a plain string.
[[nodiscard]] tl::expected<std::optional<nlohmann::json>, std::string> read_args(std::string_view command, Payload const& payload);
// The `url` convention: a required top-level string.
[[nodiscard]] tl::expected<std::string, std::string> read_url(std::string_view command, Payload const& payload);

// Main thread. Takes the call (moving it out) when the name is in the table
// and answers true; a task command is started and not waited for. Declines
// with false and leaves the call untouched otherwise.
bool command_handler(App& app, BridgeCall& call);

// Main thread. Everything the bridge receives: refuses pages off the
// application's origin, gates the shell's built-in commands by the calling
// window's capability, then hands application commands to the handler and
// refuses names it declines.
void route_call(App& app, BridgeCall call);

inline constexpr std::string_view k_app_origin = "qmapp://localhost/";

}
