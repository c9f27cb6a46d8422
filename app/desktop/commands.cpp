/*
 * Builds the desktop command table. Each entry pairs a command name, and a second name that is
 * empty for some, with an argument reader (`as_sent`, `ignored` or `link_url`) and a handler,
 * joined through `typed<...>`. The local wrappers adapt the desktop functions to the handler form:
 * JSON results pass through, and void results become JSON null through `nothing`. The support
 * handlers also take the managed `SupportState`. `desktop_commands` hands out the static array as
 * a span.
 */
#include "app/desktop/commands.hpp"

#include <array>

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

// Gives the managed `SupportState` the field name "state".
template<>
struct ManagedField<SupportState> {
    static constexpr std::string_view name = "state";
};

namespace {

using Json = nlohmann::json;

// An error in `done` returns early through TRY_VOID; success becomes JSON null.
Result<Json> nothing(Result<void> done)
{
    TRY_VOID(std::move(done));
    return Json(nullptr);
}

Result<Json> login_item_get_command(App& app, NoArgs const&)
{
    return login_item_get(*app.platform().login_item);
}

Result<Json> login_item_set_command(App& app, PageArgs const& args)
{
    return login_item_set(*app.platform().login_item, args);
}

Result<Json> reveal_notices_command(App& app, NoArgs const&)
{
    // With no recorded program location the path is empty, and `reveal_notices` then answers
    // not_found.
    auto* program = app.state().get<ProgramLocation>();
    return nothing(reveal_notices(*app.platform().paths, *app.platform().revealer, program ? program->path : std::string()));
}

// The `url` convention has read it already.
Result<std::string> link_url(PageArgs&& args)
{
    return args->get<std::string>();
}

Result<Json> open_link_command(App& app, std::string const& url)
{
    // The link rules' refusal text travels unchanged as a plain failure, which matches this
    // entry's ErrorForm::Plain.
    if (auto opened = open_url(*app.platform().links, url); !opened)
        return plain_failure(opened.error());
    return Json(nullptr);
}

Result<Json> support_status_command(App&, SupportState& support, NoArgs const&)
{
    return support_status(support);
}

Result<Json> support_dismiss_command(App&, SupportState& support, NoArgs const&)
{
    return support_dismiss(support);
}

Result<Json> support_open_command(App&, SupportState& support, NoArgs const&)
{
    return nothing(support_open(support));
}

// clipboard_write_html runs in the Waiting pool. open_link is a full CommandSpec so that it can
// use the Url argument style and the plain error form.
constexpr std::array k_desktop_commands = {
    task_command("tray_labels", "", typed<as_sent, tray_labels>),
    task_command("clipboard_write_html", "clipboardWriteHtml", typed<as_sent, clipboard_write_html>, TaskPool::Waiting),
    task_command("login_item_get", "loginItemGet", typed<ignored, login_item_get_command>),
    task_command("login_item_set", "loginItemSet", typed<as_sent, login_item_set_command>),
    task_command("reveal_notices", "revealNotices", typed<ignored, reveal_notices_command>),
    CommandSpec { "open_link", "", ArgStyle::Url, false, TaskPool::Commands, ErrorForm::Plain, typed<link_url, open_link_command> },
    task_command("support_status", "supportStatus", typed<ignored, support_status_command>),
    task_command("support_dismiss", "supportDismiss", typed<ignored, support_dismiss_command>),
    task_command("support_open", "supportOpen", typed<ignored, support_open_command>),
};

}

std::span<CommandSpec const> desktop_commands()
{
    return k_desktop_commands;
}

}
