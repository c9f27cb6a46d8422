#include "app/lifecycle.hpp"

#include <thread>

#include "app/app.hpp"
#include "app/events.hpp"

namespace qm::app {

namespace {

constexpr auto k_watchdog_delay = std::chrono::seconds(3);
constexpr auto k_exit_grace = std::chrono::seconds(2);

}

RunAnswer on_run_event(App& app, RunEvent const& event)
{
    switch (event.kind) {
    case RunEvent::Kind::Reopen:
        show_main_window(app);
        return RunAnswer::Proceed;
    case RunEvent::Kind::ExitRequested:
        // Only an explicit exit ends the application; it lives on in the
        // status bar when its last window closes.
        return event.exit_code ? RunAnswer::Proceed : RunAnswer::Prevent;
    case RunEvent::Kind::CloseRequested:
        if (event.label != k_main_label)
            return RunAnswer::Proceed;
        app.main_close_requested();
        if (app.platform().windows->is_web_view_window(k_main_label))
            (void)app.platform().windows->hide(k_main_label);
        return RunAnswer::Prevent;
    case RunEvent::Kind::Other:
        return RunAnswer::Proceed;
    }
    return RunAnswer::Proceed;
}

void show_main_window(App& app)
{
    (void)app.main().post([&app] {
        auto& windows = *app.platform().windows;
        if (!windows.is_web_view_window(k_main_label))
            return;
        app.main_reopened();
        (void)windows.unminimize(k_main_label);
        (void)windows.show(k_main_label);
        (void)windows.focus(k_main_label);
    });
}

void exit_zero(App& app)
{
    auto& process = *app.platform().process;
    if (!process.request_exit(0))
        process.exit_now(0);
}

void request_quit(App& app)
{
    bool posted = app.main().post([&app] {
        if (!app.platform().windows->is_web_view_window(k_main_label)) {
            exit_zero(app);
            return;
        }
        if (!emit(app, "quit-requested", nullptr, EventTarget::to(k_main_label))) {
            exit_zero(app);
            return;
        }
        // The event overtakes keys typed just before the quit that are still
        // on their way to the page; the marker comes behind them, and the
        // page saves once it has arrived. Without it the page waits its
        // bounded time instead.
        (void)app.platform().views->send_input_marker(k_main_label);
        try {
            std::thread([&app] { quit_watchdog(app); }).detach();
        } catch (std::system_error const&) {
            // No thread for the watchdog: the page still answers with app_quit.
        }
    });
    if (!posted)
        app.platform().process->exit_now(0);
}

void quit_watchdog(App& app)
{
    auto const& clock = *app.platform().clock;
    clock.sleep_for(k_watchdog_delay);
    exit_zero(app);
    // A main loop that never reaches the posted exit must not keep the
    // process alive.
    clock.sleep_for(k_exit_grace);
    app.platform().process->exit_now(0);
}

}
