/*
 * Answers the shell's built-in page calls on the main thread. run_builtin checks the calling
 * window's capability, reads the payload as JSON and looks up the call's name in a fixed table.
 * Each table entry wraps a handler in answered, which sends the handler's value as resolved JSON
 * text or its error string as a plain rejection, so each found call is answered once. Window
 * handlers act only on the caller's own window label. Event handlers check the event name before
 * going through the shared emit path.
 */
#include "app/builtins.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/events.hpp"
#include "app/lifecycle.hpp"
#include "app/menu/builtins.hpp"
#include "app/platform/bridge.hpp"
#include "app/ws_lock.hpp"
#include "app_config.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;
// What a built-in answers: a value, or the shell's refusal, a plain string.
using BuiltinResult = tl::expected<Json, std::string>;
using Done = tl::expected<void, std::string>;

// The one place a built-in's answer reaches the page.
template<BuiltinResult (*Run)(App&, BridgeCall const&, Json const&)>
void answered(App& app, BridgeCall& call, Json const& args)
{
    // Run is fixed at compile time, so each table entry is its own plain function pointer that
    // matches BuiltinRun.
    auto result = Run(app, call, args);
    if (result)
        call.resolver.resolve(to_json_text(*result));
    else
        call.resolver.reject_plain(result.error());
}

// Turns a window action's outcome into the built-in answer: null on success, or the action's error
// text as the refusal.
BuiltinResult nothing(Done const& done)
{
    if (!done)
        return tl::unexpected(done.error());
    return Json(nullptr);
}

// The same for a yes/no question: the bool itself becomes the JSON answer, or its error the
// refusal.
BuiltinResult flag(tl::expected<bool, std::string> const& value)
{
    if (!value)
        return tl::unexpected(value.error());
    return Json(*value);
}

// This also covers an unreadable payload. A discarded or non-object value has no members, so every
// lookup answers nothing and the caller falls back to its usage text or default.
std::optional<std::string> string_member(Json const& args, char const* key)
{
    if (!args.is_object())
        return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// A missing or non-string event gives the usage line; for example, a call named event:emit answers
// "event:emit takes { event, payload? }". A name that is present but holds other characters is
// refused with its quoted form.
tl::expected<std::string, std::string> checked_event_name(BridgeCall const& call, Json const& args, std::string_view usage)
{
    auto event = string_member(args, "event");
    if (!event)
        return tl::unexpected(fmt::format("{} takes {}", call.name, usage));
    if (!is_valid_event_name(*event))
        return tl::unexpected(fmt::format("event name {} may hold only letters, digits, '-', '/', ':' and '_'", quoted_form(*event)));
    return *event;
}

BuiltinResult emit_from_page(App& app, BridgeCall const& call, Json const& args, bool to_target)
{
    auto event = checked_event_name(call, args, to_target ? "{ target, event, payload? }" : "{ event, payload? }");
    if (!event)
        return tl::unexpected(std::move(event).error());
    // Without a target the event goes to every window. emit_to requires a string target label and
    // otherwise refuses with its usage text.
    EventTarget target = EventTarget::all();
    if (to_target) {
        auto label = string_member(args, "target");
        if (!label)
            return tl::unexpected(fmt::format("{} takes {{ target, event, payload? }}", call.name));
        target = EventTarget::to(*label);
    }
    // An absent payload, or args that are not an object, emit a null payload instead of failing.
    auto payload = args.is_object() && args.contains("payload") ? args["payload"] : Json();
    return nothing(emit(app, *event, payload, std::move(target)));
}

Windows& windows(App& app)
{
    return *app.platform().windows;
}

// Only the event name is checked here, and the answer is null once it passes.
BuiltinResult listen(App&, BridgeCall const& call, Json const& args)
{
    auto event = checked_event_name(call, args, "{ event, target? }");
    if (!event)
        return tl::unexpected(std::move(event).error());
    return Json(nullptr);
}

BuiltinResult unlisten(App&, BridgeCall const&, Json const&)
{
    return Json(nullptr);
}

BuiltinResult emit_to_all(App& app, BridgeCall const& call, Json const& args)
{
    return emit_from_page(app, call, args, false);
}

BuiltinResult emit_to_target(App& app, BridgeCall const& call, Json const& args)
{
    return emit_from_page(app, call, args, true);
}

BuiltinResult version(App&, BridgeCall const&, Json const&)
{
    return Json(qm::config::app_config().version);
}

BuiltinResult product_name(App&, BridgeCall const&, Json const&)
{
    return Json(qm::config::app_config().product_name);
}

BuiltinResult identifier(App&, BridgeCall const&, Json const&)
{
    return Json(qm::config::app_config().identifier);
}

BuiltinResult hide(App& app, BridgeCall const& call, Json const&)
{
    // The main window opened again since the page asked to close: its late hide is dropped.
    if (call.window_label == k_main_label && app.main_reopened_since_close())
        return Json(nullptr);
    return nothing(windows(app).hide(call.window_label));
}

// A window action or question on the calling page's own window.
template<auto Action>
BuiltinResult act_on_window(App& app, BridgeCall const& call, Json const&)
{
    // Action is a member pointer to a Windows method that takes the label. Its result goes through
    // nothing, so a failure becomes the plain refusal.
    return nothing((windows(app).*Action)(call.window_label));
}

template<auto Question>
BuiltinResult ask_window(App& app, BridgeCall const& call, Json const&)
{
    return flag((windows(app).*Question)(call.window_label));
}

BuiltinResult toggle_maximize(App& app, BridgeCall const& call, Json const&)
{
    auto& all = windows(app);
    // A failed is_maximized query counts as not maximized, so the toggle then maximizes.
    auto maximized = all.is_maximized(call.window_label);
    return nothing(maximized.value_or(false) ? all.unmaximize(call.window_label) : all.maximize(call.window_label));
}

BuiltinResult set_theme(App& app, BridgeCall const&, Json const& args)
{
    // Args that are not an object read like an absent theme. A missing key and a null both pass
    // nullopt to set_theme. Any other value, such as "Dark" with a capital letter, is refused.
    auto theme = args.is_object() ? args.find("theme") : args.end();
    std::optional<Theme> chosen;
    if (theme == args.end() || theme->is_null())
        chosen = std::nullopt;
    else if (*theme == "light")
        chosen = Theme::Light;
    else if (*theme == "dark")
        chosen = Theme::Dark;
    else
        return tl::unexpected(std::string("window:set_theme takes { theme: 'light' | 'dark' | null }"));
    return nothing(windows(app).set_theme(chosen));
}

BuiltinResult theme(App& app, BridgeCall const&, Json const&)
{
    // Any theme other than Dark answers "light".
    return Json(windows(app).theme() == Theme::Dark ? "dark" : "light");
}

// The application menu is a feature of its own, behind its seam; it answers for itself.
constexpr std::array k_builtins = {
    BuiltinSpec { "event:listen", answered<listen> },
    BuiltinSpec { "event:unlisten", answered<unlisten> },
    BuiltinSpec { "event:emit", answered<emit_to_all> },
    BuiltinSpec { "event:emit_to", answered<emit_to_target> },
    BuiltinSpec { "app:version", answered<version> },
    BuiltinSpec { "app:name", answered<product_name> },
    BuiltinSpec { "app:identifier", answered<identifier> },
    BuiltinSpec { "window:hide", answered<hide> },
    BuiltinSpec { "window:show", answered<act_on_window<&Windows::show>> },
    BuiltinSpec { "window:minimize", answered<act_on_window<&Windows::minimize>> },
    BuiltinSpec { "window:unminimize", answered<act_on_window<&Windows::unminimize>> },
    BuiltinSpec { "window:maximize", answered<act_on_window<&Windows::maximize>> },
    BuiltinSpec { "window:unmaximize", answered<act_on_window<&Windows::unmaximize>> },
    BuiltinSpec { "window:toggle_maximize", answered<toggle_maximize> },
    BuiltinSpec { "window:is_maximized", answered<ask_window<&Windows::is_maximized>> },
    BuiltinSpec { "window:is_minimized", answered<ask_window<&Windows::is_minimized>> },
    BuiltinSpec { "window:is_visible", answered<ask_window<&Windows::is_visible>> },
    BuiltinSpec { "window:start_dragging", answered<act_on_window<&Windows::start_dragging>> },
    BuiltinSpec { "window:set_theme", answered<set_theme> },
    BuiltinSpec { "window:theme", answered<theme> },
    BuiltinSpec { "menu:new", run_menu_builtin },
    BuiltinSpec { "menu:set_as_app_menu", run_menu_builtin },
    BuiltinSpec { "menu:set_enabled", run_menu_builtin },
    BuiltinSpec { "menu:set_checked", run_menu_builtin },
    BuiltinSpec { "menu:set_text", run_menu_builtin },
    BuiltinSpec { "resources:close", run_menu_builtin },
};

}

std::span<BuiltinSpec const> builtin_table()
{
    return k_builtins;
}

void run_builtin(App& app, BridgeCall& call)
{
    auto const& config = qm::config::app_config();
    auto const* capability = config.capability_for_window(call.window_label);
    // A window with no capability at all is refused the same way as one whose capability lacks the
    // name, before the payload is looked at.
    if (!capability || !capability->allows(call.name)) {
        call.resolver.reject_plain(fmt::format("{} not allowed for window {}", quoted_form(call.name), quoted_form(call.window_label)));
        return;
    }
    // Only text payloads are parsed; raw bytes are refused with the JSON-object usage.
    if (std::holds_alternative<RawBytes>(call.payload)) {
        call.resolver.reject_plain(fmt::format("{} takes a JSON object", quoted_form(call.name)));
        return;
    }
    // With exceptions off, unparsable text yields a discarded value instead of throwing, and
    // handlers that read members then find none.
    Json args = Json::parse(std::get<std::string>(call.payload), nullptr, false);
    // This is a linear search by exact name. The menu entries all share run_menu_builtin, which
    // receives the same call with its name.
    for (auto const& entry : k_builtins) {
        if (entry.name == call.name) {
            entry.run(app, call, args);
            return;
        }
    }
    // Granted by a capability but not built: the configuration lists more than this shell has.
    call.resolver.reject_plain(fmt::format("{} is not available in this build", quoted_form(call.name)));
}

}
