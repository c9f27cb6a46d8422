#pragma once

// The main window's life and the quit protocol: closing the main window only
// hides it, reopening the application shows it, and quitting from the status
// bar gives the page 3 seconds to save before the process ends.

#include <optional>
#include <string>

namespace qm::app {

class App;

struct RunEvent {
    enum class Kind {
        // The running application is opened again (a second launch).
        Reopen,
        // The loop is asked to end; `exit_code` is set for an explicit exit.
        ExitRequested,
        // The user asked to close the window `label`.
        CloseRequested,
        Other,
    };
    Kind kind = Kind::Other;
    std::optional<int> exit_code;
    std::string label;
};

enum class RunAnswer {
    Proceed,
    Prevent,
};

// Main thread, for every run event of the shell.
RunAnswer on_run_event(App& app, RunEvent const& event);

inline constexpr char const* k_main_label = "main";

// Any thread. Un-minimises, shows and focuses the main window; each failure
// is ignored and does not stop the next step.
void show_main_window(App& app);

// Any thread. Sends "quit-requested" to the main page, then the input marker
// behind the keys already on their way to it, and starts the watchdog;
// without a main window, or when the event cannot be sent, the process exits
// with status 0 at once.
void request_quit(App& app);

// Ends the process with status 0: through the event loop when it still
// runs, else at once.
void exit_zero(App& app);

// The watchdog's body: 3 seconds after the request it exits with status 0;
// should the process still live 2 seconds after that exit was posted (a
// loop that never gets to it), it ends at once.
void quit_watchdog(App& app);

}
