#pragma once

// The whole application over GTK and WebKitGTK: start-up, the host over the
// services (gtk_services.hpp), the main window and the loop. program_main is the process's entry; tests build
// a Program in their own process and drive its loop themselves.

#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "app/app.hpp"
#include "app/startup.hpp"
#include "app/window_events.hpp"
#include "app/gtk/gtk_services.hpp"

namespace qm::app::gtk {

class Program {
public:
    // GTK must be initialised (GtkApplication's start-up does it). Creates
    // the main window; the setup step runs once the loop turns. Tests hand
    // the updater's HTTP client a CA file and redirections of their own.
    Program(GtkApplication* application, SetupInputs inputs, TransportOptions transport = {});
    ~Program();
    Program(Program const&) = delete;
    Program& operator=(Program const&) = delete;

    [[nodiscard]] App& app() { return *m_app; }
    [[nodiscard]] GtkWebViews& web_views() { return m_services.web_views(); }
    [[nodiscard]] GtkProcess& process() { return m_services.process(); }
    // Setup ran (successfully or not).
    [[nodiscard]] bool set_up() const { return m_set_up; }
    [[nodiscard]] std::optional<std::string> const& setup_error() const { return m_setup_error; }

    // Runs the loop until an exit is requested; the exit status.
    int run();

    // Writes geometry still waiting to be saved.
    void flush_window_state();

private:
    static gboolean run_setup(gpointer self);

    GtkApplication* m_application;
    Services m_services;
    std::unique_ptr<App> m_app;
    std::optional<SetupInputs> m_inputs;
    std::unique_ptr<WindowEvents> m_window_events;
    bool m_set_up = false;
    std::optional<std::string> m_setup_error;
};

// What start-up decides before GTK runs: the built configuration (made on
// its own 8 MiB thread), the two gates and the program's path.
[[nodiscard]] SetupInputs startup_inputs(Environment environment);

// The process: never returns.
[[noreturn]] void program_main(int argc, char** argv);

}
