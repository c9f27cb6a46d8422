#include "app/gtk/gtk_application.hpp"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

#include <glib-unix.h>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "app/desktop/notices.hpp"
#include "app/desktop/paste_picture.hpp"
#include "app/events.hpp"
#include "app/capture/panel.hpp"
#include "app/lifecycle.hpp"
#include "app/qmimg.hpp"
#include "app/pictures/dropped_files.hpp"
#include "app/setup.hpp"
#include "app/update/bundle.hpp"
#include "app/update/relaunch.hpp"
#include "app/window_events.hpp"
#include "app/window_state.hpp"
#include "app/gtk/gobject_ptr.hpp"
#include "app_config.hpp"

namespace qm::app::gtk {

namespace {

constexpr size_t k_config_stack = 8388608;

[[noreturn]] void stop(std::string const& message, int status = 1)
{
    std::fputs(("[quillmere] " + message + "\n").c_str(), stderr);
    std::fflush(stderr);
    ::_exit(status);
}

void* build_config(void*)
{
    (void)config::app_config();
    return nullptr;
}

// The configuration is built on a thread of its own with a generous stack,
// as a large built-in document may need; start-up waits for it.
void make_configuration()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, k_config_stack);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, build_config, nullptr);
    pthread_attr_destroy(&attributes);
    if (failed)
        stop("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
}

gboolean on_signal(gpointer data)
{
    request_quit(*static_cast<App*>(data));
    return G_SOURCE_CONTINUE;
}

void on_activate(GApplication*, gpointer data)
{
    RunEvent event;
    event.kind = RunEvent::Kind::Reopen;
    (void)on_run_event(*static_cast<App*>(data), event);
}

// The program entry's "New Capture": `quillmere --capture`, passed on to the
// running instance as this action.
constexpr char const* k_capture_action = "capture";

void on_capture_action(GSimpleAction*, GVariant*, gpointer data)
{
    show_capture(*static_cast<App*>(data));
}

gboolean capture_after_setup(gpointer data)
{
    show_capture(*static_cast<App*>(data));
    return G_SOURCE_REMOVE;
}

// The running program's file with every link resolved, read once at start:
// after an update is installed, /proc/self/exe names a folder that is gone.
std::string program_path()
{
    return RealPaths().resolve("/proc/self/exe").value_or(std::string());
}

}

SetupInputs startup_inputs(Environment environment)
{
    make_configuration();
    auto const& config = config::app_config();
    SetupInputs inputs;
    inputs.updater = updater_gate(config.plugins);
    inputs.version = config.version;
    inputs.support = support_gate(config.plugins, environment.home);
    inputs.environment = std::move(environment);
    inputs.program_path = program_path();
    if (!inputs.program_path.empty())
        inputs.program_folder = program_folder_of(inputs.program_path);
    return inputs;
}

Program::Program(GtkApplication* application, SetupInputs inputs, TransportOptions transport)
    : m_application(application)
    , m_services(application, ServicesOptions { inputs.environment, inputs.program_path, config::app_config().csp, std::move(transport) })
{
    auto const& config = config::app_config();
    auto const& environment = inputs.environment;
    auto& web_views = m_services.web_views();
    m_app = std::make_unique<App>(m_services.platform());
    m_services.on_shortcut([this] { on_capture_shortcut(*m_app, true); });

    web_views.on_call([this](BridgeCall call) { route_call(*m_app, std::move(call)); });
    // Ctrl+V and the menu's Paste take a lone picture the same way.
    auto paste_picture = [this] {
        return take_picture_paste(m_services.clipboard_reader(), [this](nlohmann::json payload) {
            (void)emit_to_main(*m_app, k_paste_picture_event, payload);
        });
    };
    web_views.on_paste_key([paste_picture](std::string const& label) { return label == "main" && paste_picture(); });
    m_services.menu_bar().on_paste(paste_picture);
    m_services.pages().on_picture([this](std::string method, std::string uri, std::unique_ptr<SchemeResponder> responder) {
        qmimg_protocol(*m_app, std::move(method), std::move(uri), std::move(responder));
    }, qmimg_not_found());
    std::optional<std::string> window_state_file;
    if (auto folder = app_config_dir(environment))
        window_state_file = *folder + "/" + std::string(k_window_state_file);
    m_window_events = std::make_unique<WindowEvents>(*m_app, std::move(window_state_file));
    m_services.windows().on_close([this](std::string const& label) { return m_window_events->close_requested(label); });
    m_services.windows().on_geometry([this](std::string const& label, WindowGeometry const& geometry) {
        m_window_events->geometry_changed(label, geometry);
    });
    m_services.windows().on_drop([this](std::string const& label, std::vector<std::string> uris) {
        if (label == "main")
            record_drop(*m_app, std::move(uris));
    });
    if (application) {
        g_signal_connect(application, "activate", G_CALLBACK(on_activate), m_app.get());
        auto capture = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(k_capture_action, nullptr));
        g_signal_connect(capture.get(), "activate", G_CALLBACK(on_capture_action), m_app.get());
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(capture.get()));
    }

    // The icon from the prefix the program runs from, installed or not, before
    // the program's themes, which hold it only once an install put it there.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), (share_folder(inputs.program_path) + "/icons").c_str());
    gtk_window_set_default_icon_name(std::string(k_bundle_identifier).c_str());

    auto const* main_window = config.window("main");
    if (!main_window)
        stop("the built-in configuration has no main window");
    m_services.windows().create_configured(*main_window, m_window_events->saved(main_window->label));

    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        g_unix_signal_add(signal, on_signal, m_app.get());

    m_inputs = std::move(inputs);
    // The setup step runs once the loop is ready, before anything else it
    // would otherwise serve.
    g_idle_add_full(G_PRIORITY_HIGH, run_setup, this, nullptr);
}

Program::~Program() = default;

gboolean Program::run_setup(gpointer self)
{
    auto* program = static_cast<Program*>(self);
    auto inputs = std::move(*program->m_inputs);
    program->m_inputs.reset();
    auto done = setup_app(*program->m_app, std::move(inputs));
    program->m_set_up = true;
    if (!done) {
        program->m_setup_error = done.error();
        std::fputs(fmt::format("[quillmere] error while running Quillmere: {}\n", done.error()).c_str(), stderr);
        (void)program->m_services.process().request_exit(1);
    }
    return G_SOURCE_REMOVE;
}

void Program::flush_window_state()
{
    m_window_events->flush();
}

int Program::run()
{
    return m_services.process().run();
}

void program_main(int argc, char** argv)
{
    // Key grabs, window placement, keep-above and sticky windows need X11;
    // under Wayland the application runs through XWayland.
    gdk_set_allowed_backends("x11");
    // Started by an update's relaunch: the old instance still holds the
    // application's bus name, its key grab and its status-bar item until it
    // ends, and would otherwise take this start as a second window.
    if (auto old = relaunched_from(argc, argv))
        (void)wait_for_exit(*old, k_relaunch_wait);
    auto inputs = startup_inputs(Environment::of_process());

    GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
    // Without a session bus there is no single instance to find: run alone
    // rather than fail.
    {
        g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus)
            flags = G_APPLICATION_NON_UNIQUE;
    }
    // Held until the process ends, as the Program holds it.
    auto application = GObjectPtr<GtkApplication>::adopt(gtk_application_new(std::string(k_bundle_identifier).c_str(), flags));
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(G_APPLICATION(application.get()), nullptr, &error))
        stop(fmt::format("error while running Quillmere: {}", error ? error->message : "registration failed"));
    bool capture = false;
    for (int i = 1; i < argc; ++i)
        capture = capture || std::string_view(argv[i]) == "--capture";
    if (g_application_get_is_remote(G_APPLICATION(application.get()))) {
        // Another instance runs: it shows its main window, or its capture panel.
        if (capture)
            g_action_group_activate_action(G_ACTION_GROUP(application.get()), k_capture_action, nullptr);
        else
            g_application_activate(G_APPLICATION(application.get()));
        if (GDBusConnection* connection = g_application_get_dbus_connection(G_APPLICATION(application.get())))
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        std::fflush(stderr);
        ::_exit(0);
    }
    g_application_hold(G_APPLICATION(application.get()));

    // Both live until the process ends: the loop's end is followed by _exit,
    // so no destructor runs under the threads that still work.
    auto* program = new Program(application.release(), std::move(inputs));
    // After the setup step (a higher priority), which builds the panel.
    if (capture)
        g_idle_add(capture_after_setup, &program->app());
    int code = program->run();
    program->flush_window_state();
    std::fflush(stderr);
    ::_exit(code);
}

}
