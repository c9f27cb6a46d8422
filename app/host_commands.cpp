/*
 * The host's two commands, quitting and the title-bar double-click, as a fixed table of
 * CommandSpec entries. Through typed, each entry pairs an argument step with a handler: quitting
 * ignores its arguments, while the double-click first checks that the calling view is alone in its
 * window and names that window.
 */
#include "app/host_commands.hpp"

#include <array>

#include "app/app.hpp"

namespace qm::app {

namespace {

Result<nlohmann::json> quit(App& app, NoArgs const&)
{
    auto& process = *app.platform().process;
    // Asks for an orderly exit first and ends the process at once only when that is refused.
    if (!process.request_exit(0))
        process.exit_now(0);
    return nlohmann::json(nullptr);
}

// The window of a web view alone in it: the only one a title bar belongs to.
struct TitleBarOwner {
    std::string window;
};

Result<TitleBarOwner> title_bar_owner(PageArgs const&, CallSource const& source)
{
    auto const& call = source.call;
    // Refused when the call has no window, when the view shares its window, or when the view's
    // label differs from its window's.
    if (call.window_label.empty() || !call.alone_in_window || call.window_label != call.view_label)
        return plain_failure("titlebar_double_click needs a web view that is alone in its window");
    return TitleBarOwner { call.window_label };
}

Result<nlohmann::json> titlebar_double_click(App& app, TitleBarOwner const& owner)
{
    auto& preferences = *app.platform().preferences;
    auto& windows = *app.platform().windows;
    auto const& label = owner.window;
    tl::expected<void, std::string> done;
    switch (preferences.titlebar_double_click()) {
    case TitlebarAction::None:
        break;
    case TitlebarAction::Minimize:
        done = windows.minimize(label);
        break;
    case TitlebarAction::Zoom: {
        // A failed question counts as "not maximised".
        auto maximized = windows.is_maximized(label);
        // Zoom toggles: a maximised window is unmaximised, and any other is maximised.
        done = maximized.value_or(false) ? windows.unmaximize(label) : windows.maximize(label);
        break;
    }
    }
    if (!done)
        return plain_failure(done.error());
    return nlohmann::json(nullptr);
}

constexpr std::array k_host_commands = {
    CommandSpec { "app_quit", "", ArgStyle::None, true, TaskPool::Commands, ErrorForm::Plain, typed<ignored, quit> },
    CommandSpec { "titlebar_double_click", "", ArgStyle::None, true, TaskPool::Commands, ErrorForm::Plain, typed<title_bar_owner, titlebar_double_click> },
};

}

std::span<CommandSpec const> host_commands()
{
    return k_host_commands;
}

}
