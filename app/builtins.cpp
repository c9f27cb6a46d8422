#include "app/builtins.hpp"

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
using WindowResult = tl::expected<void, std::string>;

void answer(BridgeCall& call, WindowResult const& done)
{
    if (done)
        call.resolver.resolve("null");
    else
        call.resolver.reject_plain(done.error());
}

void answer(BridgeCall& call, tl::expected<bool, std::string> const& value)
{
    if (value)
        call.resolver.resolve(*value ? "true" : "false");
    else
        call.resolver.reject_plain(value.error());
}

std::optional<std::string> string_member(Json const& args, char const* key)
{
    if (!args.is_object())
        return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> checked_event_name(BridgeCall& call, Json const& args, std::string_view usage)
{
    auto event = string_member(args, "event");
    if (!event) {
        call.resolver.reject_plain(fmt::format("{} takes {}", call.name, usage));
        return std::nullopt;
    }
    if (!is_valid_event_name(*event)) {
        call.resolver.reject_plain(fmt::format("event name {} may hold only letters, digits, '-', '/', ':' and '_'", quoted_form(*event)));
        return std::nullopt;
    }
    return event;
}

void emit_from_page(App& app, BridgeCall& call, Json const& args, bool to_target)
{
    auto event = checked_event_name(call, args, to_target ? "{ target, event, payload? }" : "{ event, payload? }");
    if (!event)
        return;
    EventTarget target = EventTarget::all();
    if (to_target) {
        auto label = string_member(args, "target");
        if (!label) {
            call.resolver.reject_plain(fmt::format("{} takes {{ target, event, payload? }}", call.name));
            return;
        }
        target = EventTarget::to(*label);
    }
    auto payload = args.is_object() && args.contains("payload") ? args["payload"] : Json();
    auto sent = emit(app, *event, payload, std::move(target));
    if (sent)
        call.resolver.resolve("null");
    else
        call.resolver.reject_plain(sent.error());
}

void set_theme(Windows& windows, BridgeCall& call, Json const& args)
{
    auto theme = args.is_object() ? args.find("theme") : args.end();
    std::optional<Theme> chosen;
    if (theme == args.end() || theme->is_null()) {
        chosen = std::nullopt;
    } else if (*theme == "light") {
        chosen = Theme::Light;
    } else if (*theme == "dark") {
        chosen = Theme::Dark;
    } else {
        call.resolver.reject_plain("window:set_theme takes { theme: 'light' | 'dark' | null }");
        return;
    }
    answer(call, windows.set_theme(chosen));
}

}

void run_builtin(App& app, BridgeCall& call)
{
    auto const& config = qm::config::app_config();
    auto const* capability = config.capability_for_window(call.window_label);
    if (!capability || !capability->allows(call.name)) {
        call.resolver.reject_plain(fmt::format("{} not allowed for window {}", quoted_form(call.name), quoted_form(call.window_label)));
        return;
    }
    if (std::holds_alternative<RawBytes>(call.payload)) {
        call.resolver.reject_plain(fmt::format("{} takes a JSON object", quoted_form(call.name)));
        return;
    }
    Json args = Json::parse(std::get<std::string>(call.payload), nullptr, false);
    // The application menu is a feature of its own, behind its seam.
    if (is_menu_builtin(call.name)) {
        run_menu_builtin(app, call, args);
        return;
    }
    auto& windows = *app.platform().windows;
    auto const& label = call.window_label;
    auto const& name = call.name;

    if (name == "event:listen") {
        if (checked_event_name(call, args, "{ event, target? }"))
            call.resolver.resolve("null");
    } else if (name == "event:unlisten") {
        call.resolver.resolve("null");
    } else if (name == "event:emit") {
        emit_from_page(app, call, args, false);
    } else if (name == "event:emit_to") {
        emit_from_page(app, call, args, true);
    } else if (name == "app:version") {
        call.resolver.resolve(to_json_text(config.version));
    } else if (name == "app:name") {
        call.resolver.resolve(to_json_text(config.product_name));
    } else if (name == "app:identifier") {
        call.resolver.resolve(to_json_text(config.identifier));
    } else if (name == "window:hide") {
        if (label == k_main_label && app.main_reopened_since_close())
            call.resolver.resolve("null");
        else
            answer(call, windows.hide(label));
    } else if (name == "window:show") {
        answer(call, windows.show(label));
    } else if (name == "window:minimize") {
        answer(call, windows.minimize(label));
    } else if (name == "window:unminimize") {
        answer(call, windows.unminimize(label));
    } else if (name == "window:maximize") {
        answer(call, windows.maximize(label));
    } else if (name == "window:unmaximize") {
        answer(call, windows.unmaximize(label));
    } else if (name == "window:toggle_maximize") {
        auto maximized = windows.is_maximized(label);
        answer(call, maximized.value_or(false) ? windows.unmaximize(label) : windows.maximize(label));
    } else if (name == "window:is_maximized") {
        answer(call, windows.is_maximized(label));
    } else if (name == "window:is_minimized") {
        answer(call, windows.is_minimized(label));
    } else if (name == "window:is_visible") {
        answer(call, windows.is_visible(label));
    } else if (name == "window:start_dragging") {
        answer(call, windows.start_dragging(label));
    } else if (name == "window:set_theme") {
        set_theme(windows, call, args);
    } else if (name == "window:theme") {
        call.resolver.resolve(windows.theme() == Theme::Dark ? "\"dark\"" : "\"light\"");
    } else {
        call.resolver.reject_plain(fmt::format("{} is not available in this build", quoted_form(name)));
    }
}

}
