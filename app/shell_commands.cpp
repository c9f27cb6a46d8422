/*
 * Answers the shell's two commands from the web view: quitting, and whatever title-bar
 * double-click the user's preference selects. Each handler settles its call once, either resolving
 * with "null" or rejecting with plain text.
 */
#include "app/shell_commands.hpp"

#include <array>

#include "app/app.hpp"

namespace qm::app {

namespace {

void quit(App& app, CommandSpec const&, BridgeCall& call)
{
    auto& process = *app.platform().process;
    // An orderly exit is asked for first, and the process is ended at once only when that request
    // is refused.
    if (!process.request_exit(0))
        process.exit_now(0);
    call.resolver.resolve("null");
}

void titlebar_double_click(App& app, CommandSpec const&, BridgeCall& call)
{
    // An empty label, a shared window or a label other than the calling view's is refused before
    // any preference is read.
    if (call.window_label.empty() || !call.alone_in_window || call.window_label != call.view_label) {
        call.resolver.reject_plain("titlebar_double_click needs a web view that is alone in its window");
        return;
    }
    auto& preferences = *app.platform().preferences;
    auto& windows = *app.platform().windows;
    auto const& label = call.window_label;
    // Stays a success for None, so that choice resolves with "null" without touching the window.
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
        done = maximized.value_or(false) ? windows.unmaximize(label) : windows.maximize(label);
        break;
    }
    }
    if (!done)
        call.resolver.reject_plain(done.error());
    else
        call.resolver.resolve("null");
}

constexpr std::array k_commands = {
    CommandSpec { "app_quit", "", ArgStyle::None, true, TaskPool::Commands, ErrorForm::Plain, quit },
    CommandSpec { "titlebar_double_click", "", ArgStyle::None, true, TaskPool::Commands, ErrorForm::Plain, titlebar_double_click },
};

}

std::span<CommandSpec const> shell_commands()
{
    return k_commands;
}

}
