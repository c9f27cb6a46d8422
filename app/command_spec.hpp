#pragma once

// What a feature writes to add a command: the entry that describes it, the
// readers of the page's arguments, and the adapter that makes a typed handler
//
//     Result<Json> run(App&, TheFeatureState&, TheArgs const&)   (or without the state)
//
// into a command: the adapter reads the payload as the entry's convention
// says, decodes the arguments, finds the state and answers the call once.
// Features include this header and never the join of their tables
// (app/commands.hpp), which sits above them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "app/app.hpp"
#include "app/platform/bridge.hpp"
#include "app/ws_lock.hpp"
#include "result.hpp"

namespace qm::app {

enum class ArgStyle {
    Args, // the payload's member "args", optional
    Url,  // the payload's top-level string "url", required
    None, // nothing is read
};

// How the command's failures reach the page.
enum class ErrorForm {
    CommandError, // {code, message}
    Plain,        // a plain string: the message alone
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

// The `args` convention: the member "args" when the payload is an object
// holding a non-null one, else none. Raw bytes and unreadable JSON are the
// shell's refusal, a plain string.
[[nodiscard]] tl::expected<std::optional<nlohmann::json>, std::string> read_args(std::string_view command, Payload const& payload);
// The `url` convention: a required top-level string.
[[nodiscard]] tl::expected<std::string, std::string> read_url(std::string_view command, Payload const& payload);

// What the entry's convention read: the member "args", the url as a JSON
// string, or none.
using PageArgs = std::optional<nlohmann::json>;

[[nodiscard]] tl::expected<PageArgs, std::string> read_page_args(CommandSpec const& entry, Payload const& payload);

// What a decoder may read besides the arguments: the entry, and the call (its
// window, the payload as sent).
struct CallSource {
    CommandSpec const& entry;
    BridgeCall const& call;
};

// The decoders any command may use: the arguments as the page sent them, or
// read (so unreadable input is still refused) and then ignored.
[[nodiscard]] inline Result<PageArgs> as_sent(PageArgs&& args)
{
    return std::move(args);
}

struct NoArgs { };

[[nodiscard]] inline Result<NoArgs> ignored(PageArgs const&)
{
    return NoArgs {};
}

// The answer of a command that writes its whole reply {"ok": value} itself
// (see Resolver::reply_prefix).
struct WholeReply {
    std::string text;
};

// A failure of a command whose errors are plain strings: the page gets the
// message alone.
[[nodiscard]] inline tl::unexpected<CommandError> plain_failure(std::string message)
{
    return fail(CommandError { {}, std::move(message) });
}

// The name a missing state is refused with ("state not managed for field
// `NAME`"); each feature names its own states beside its table.
template<typename State>
struct ManagedField;

template<>
struct ManagedField<Ws> {
    static constexpr std::string_view name = "ws";
};

namespace adapter {

void refuse(CommandSpec const& entry, BridgeCall& call, CommandError error);
void answer(CommandSpec const& entry, BridgeCall& call, Result<nlohmann::json> result);
void answer(CommandSpec const& entry, BridgeCall& call, Result<WholeReply> result);
void refuse_missing_state(CommandSpec const& entry, BridgeCall& call, std::string_view field);

template<typename State>
State* find_state(App& app)
{
    if constexpr (std::is_same_v<State, Ws>)
        return app.state().ws.get();
    else
        return app.state().get<State>();
}

template<typename Run>
struct Handler;

template<typename Answer, typename State, typename ArgsParam>
struct Handler<Result<Answer> (*)(App&, State&, ArgsParam)> {
    using Args = std::remove_cvref_t<ArgsParam>;
    using StateType = State;
    static constexpr bool has_state = true;
};

template<typename Answer, typename ArgsParam>
struct Handler<Result<Answer> (*)(App&, ArgsParam)> {
    using Args = std::remove_cvref_t<ArgsParam>;
    using StateType = void;
    static constexpr bool has_state = false;
};

template<auto Decode>
auto decode(PageArgs&& args, CallSource const& source)
{
    if constexpr (std::is_invocable_v<decltype(Decode), PageArgs&&, CallSource const&>)
        return Decode(std::move(args), source);
    else
        return Decode(std::move(args));
}

}

// The command of a typed handler `Run`, its arguments decoded by `Decode`
// (`Result<TheArgs>(PageArgs&&)`, or with a CallSource as well). Refusals,
// in this order: unreadable arguments (plain), arguments the decoder refuses
// (in the command's error form), a state not registered (plain).
template<auto Decode, auto Run>
void typed(App& app, CommandSpec const& entry, BridgeCall& call)
{
    using Handler = adapter::Handler<decltype(Run)>;
    auto args = read_page_args(entry, call.payload);
    if (!args) {
        call.resolver.reject_plain(args.error());
        return;
    }
    auto decoded = adapter::decode<Decode>(std::move(*args), CallSource { entry, call });
    static_assert(std::is_same_v<typename decltype(decoded)::value_type, typename Handler::Args>,
        "the decoder gives what the handler takes");
    if (!decoded) {
        adapter::refuse(entry, call, std::move(decoded).error());
        return;
    }
    if constexpr (Handler::has_state) {
        using State = typename Handler::StateType;
        auto* state = adapter::find_state<State>(app);
        if (!state) {
            adapter::refuse_missing_state(entry, call, ManagedField<State>::name);
            return;
        }
        adapter::answer(entry, call, Run(app, *state, std::move(*decoded)));
    } else {
        adapter::answer(entry, call, Run(app, std::move(*decoded)));
    }
}

}
