#include "app/desktop/commands.hpp"

#include <array>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/desktop/clipboard_html.hpp"
#include "app/desktop/links.hpp"
#include "app/desktop/login_item.hpp"
#include "app/desktop/notices.hpp"
#include "app/desktop/state.hpp"
#include "app/desktop/support.hpp"
#include "app/desktop/tray.hpp"
#include "app/ws_lock.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

void answer(BridgeCall& call, Result<Json> result)
{
    if (result)
        call.resolver.resolve(to_json_text(*result));
    else
        call.resolver.reject(to_json_text(error_to_json(std::move(result).error())));
}

void answer(BridgeCall& call, Result<void> result)
{
    answer(call, result ? Result<Json>(Json(nullptr)) : Result<Json>(tl::unexpected(std::move(result).error())));
}

// The shell's refusals, as plain strings: a state not registered (yet), an
// unreadable payload.
template<typename State>
State* state_of(App& app, CommandSpec const& entry, BridgeCall& call, std::string_view field)
{
    auto* state = app.state().get<State>();
    if (!state)
        call.resolver.reject_plain(fmt::format("state not managed for field `{}` on command `{}`", field, entry.name));
    return state;
}

std::optional<std::optional<Json>> args_of(CommandSpec const& entry, BridgeCall& call)
{
    auto args = read_args(entry.name, call.payload);
    if (!args) {
        call.resolver.reject_plain(args.error());
        return std::nullopt;
    }
    return std::move(*args);
}

void tray_labels_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    if (auto args = args_of(entry, call))
        answer(call, tray_labels(app, *args));
}

void clipboard_write_html_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    if (auto args = args_of(entry, call))
        answer(call, clipboard_write_html(app, *args));
}

void login_item_get_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* login = state_of<LoginItemBackend>(app, entry, call, "login");
    if (login && args_of(entry, call))
        answer(call, login_item_get(*login));
}

void login_item_set_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* login = state_of<LoginItemBackend>(app, entry, call, "login");
    if (!login)
        return;
    if (auto args = args_of(entry, call))
        answer(call, login_item_set(*login, *args));
}

void reveal_notices_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    if (!args_of(entry, call))
        return;
    auto* program = app.state().get<ProgramLocation>();
    answer(call, reveal_notices(*app.platform().revealer, program ? program->path : std::string()));
}

void open_link_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto url = read_url(entry.name, call.payload);
    if (!url) {
        call.resolver.reject_plain(url.error());
        return;
    }
    if (auto opened = open_url(*app.platform().links, *url); !opened)
        call.resolver.reject_plain(opened.error());
    else
        call.resolver.resolve("null");
}

void support_status_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* support = state_of<SupportState>(app, entry, call, "state");
    if (support && args_of(entry, call))
        answer(call, support_status(*support));
}

void support_dismiss_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* support = state_of<SupportState>(app, entry, call, "state");
    if (support && args_of(entry, call))
        answer(call, support_dismiss(*support));
}

void support_open_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* support = state_of<SupportState>(app, entry, call, "state");
    if (support && args_of(entry, call))
        answer(call, support_open(*support));
}

constexpr std::array k_commands = {
    task_command("tray_labels", "", tray_labels_command),
    task_command("clipboard_write_html", "clipboardWriteHtml", clipboard_write_html_command, TaskPool::Waiting),
    task_command("login_item_get", "loginItemGet", login_item_get_command),
    task_command("login_item_set", "loginItemSet", login_item_set_command),
    task_command("reveal_notices", "revealNotices", reveal_notices_command),
    CommandSpec { "open_link", "", ArgStyle::Url, false, TaskPool::Commands, ErrorForm::Plain, open_link_command },
    task_command("support_status", "supportStatus", support_status_command),
    task_command("support_dismiss", "supportDismiss", support_dismiss_command),
    task_command("support_open", "supportOpen", support_open_command),
};

}

std::span<CommandSpec const> desktop_commands()
{
    return k_commands;
}

}
