/*
 * Starts the GTK desktop host. It builds the configuration on a large-stack thread and gathers the
 * setup inputs. It then registers a GtkApplication, which is unique when a session bus exists, and
 * hands a second launch over to the running instance. Desktop wires the platform services into App
 * and routes page calls, picture requests, window closes and geometry changes to App or to itself.
 * It queues setup_app on the loop at high priority. Window geometry is held in memory and written
 * when a window closes and once more after the loop ends. The process always leaves through _exit,
 * so Desktop is never destroyed.
 */
#include "app/platform/gtk/gtk_application.hpp"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

#include <glib-unix.h>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "app/capture/panel.hpp"
#include "app/lifecycle.hpp"
#include "app/setup.hpp"
#include "app_config.hpp"

namespace qm::app::gtk {

namespace {

// 8 MiB (8 × 1024 × 1024), the size named in make_configuration's failure message.
constexpr size_t k_config_stack = 8388608;

// Writes a prefixed line to stderr and leaves with _exit, so no static destructors or atexit
// handlers run. The explicit flush is needed because _exit does not flush stdio buffers.
[[noreturn]] void stop(std::string const& message, int status = 1)
{
    std::fputs(("[quillmere] " + message + "\n").c_str(), stderr);
    std::fflush(stderr);
    ::_exit(status);
}

// Thread body: it only calls config::app_config(), so that the construction runs on this thread's
// enlarged stack.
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
    // pthread_create returns an error number rather than -1, so any non-zero value is a failure.
    // Destroying the attributes right after does not affect a thread that was already created.
    int failed = pthread_create(&thread, &attributes, build_config, nullptr);
    pthread_attr_destroy(&attributes);
    if (failed)
        stop("unable to create thread with 8MiB stack");
    // Blocks until the configuration is built. The thread's return value is discarded because
    // build_config always returns null.
    pthread_join(thread, nullptr);
}

// Lowercases ASCII letters only, independent of locale. It works on its own copy of the text and
// returns it.
std::string lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

Result<void> open_url(std::string const& url)
{
    char* scheme = g_uri_parse_scheme(url.c_str());
    std::string parsed = scheme ? lower(scheme) : "";
    g_free(scheme);
    if (parsed != "http" && parsed != "https" && parsed != "mailto")
        return fail("invalid_args", "only http, https and mailto links open");
    // A valid scheme does not prove the rest parses, so the whole string is checked as a URI too.
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr))
        return fail("invalid_args", "not a valid URL");
    GError* error = nullptr;
    // The launch can fail without setting error, hence the fallback text.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "no application opens it";
        g_clear_error(&error);
        return fail("io", message);
    }
    return {};
}

// Callback for the SIGTERM, SIGINT and SIGHUP sources. It runs on the main loop, not in signal
// context, so it may call request_quit. Returning CONTINUE keeps the source, so a repeated signal
// is handled as well.
gboolean on_signal(gpointer data)
{
    request_quit(*static_cast<App*>(data));
    return G_SOURCE_CONTINUE;
}

// Turns GApplication's activate, emitted when another launch activates this instance, into a
// Reopen run event. The answer is ignored.
void on_activate(GApplication*, gpointer data)
{
    RunEvent event;
    event.kind = RunEvent::Kind::Reopen;
    (void)on_run_event(*static_cast<App*>(data), event);
}

}

// Must run before Desktop is constructed: it builds the configuration, which the constructor reads
// again. The two gates are derived from the configuration's plugins, and the open_url hook is the
// function above.
SetupInputs startup_inputs(Environment environment)
{
    make_configuration();
    auto const& config = config::app_config();
    SetupInputs inputs;
    inputs.updater = updater_gate(config.plugins);
    inputs.support = support_gate(config.plugins, environment.home);
    inputs.open_url = open_url;
    inputs.environment = std::move(environment);
    return inputs;
}

// Order matters here. The services exist before Platform takes their addresses. App exists before
// any callback that dereferences m_app can fire. The main window is created before the signal
// sources and the setup idle are added.
Desktop::Desktop(GtkApplication* application, SetupInputs inputs)
    : m_application(application)
{
    auto const& config = config::app_config();
    auto const& environment = inputs.environment;
    m_pages = std::make_unique<PageHost>(m_shell, m_main, packaged_pages(), config.csp, web_data_dir(environment));
    m_windows = std::make_unique<GtkWindowFactory>(*m_pages, application);
    m_shortcuts = std::make_unique<KeybinderShortcuts>([this](unsigned time) {
        m_shell.note_user_time(time);
        on_capture_shortcut(*m_app, true);
    });
    m_status_items = std::make_unique<GtkStatusItems>(m_shell, runtime_dir(environment));

    Platform platform;
    platform.main = &m_main;
    platform.clock = &m_clock;
    platform.views = &m_shell;
    platform.windows = &m_shell;
    platform.window_factory = m_windows.get();
    platform.preferences = &m_preferences;
    platform.clipboard = &m_clipboard;
    platform.process = &m_process;
    platform.tree_watch = &m_tree_watch;
    platform.shortcuts = m_shortcuts.get();
    platform.status_items = m_status_items.get();
    m_app = std::make_unique<App>(platform);

    m_shell.on_call([this](BridgeCall call) { route_call(*m_app, std::move(call)); });
    m_pages->on_picture([this](std::string method, std::string uri, std::unique_ptr<SchemeResponder> responder) {
        qmimg_protocol(*m_app, std::move(method), std::move(uri), std::move(responder));
    });
    // Returning true keeps the window open and false lets it close. Pending geometry is queued for
    // saving in every case, even when App prevents the close.
    m_windows->on_close([this](std::string const& label) {
        RunEvent event;
        event.kind = RunEvent::Kind::CloseRequested;
        event.label = label;
        // The page flushes its saves on the same request.
        m_shell.deliver_close_request(label);
        auto answer = on_run_event(*m_app, event);
        save_window_state_soon();
        if (answer == RunAnswer::Prevent)
            return true;
        // The panel is not closable: the window manager's close only hides it.
        if (label == "capture") {
            (void)m_shell.hide(label);
            return true;
        }
        return false;
    });
    m_windows->on_geometry([this](std::string const& label, WindowGeometry const& geometry) { geometry_changed(label, geometry); });
    // application may be null; then no activate handler is connected.
    if (application)
        g_signal_connect(application, "activate", G_CALLBACK(on_activate), m_app.get());

    // Without a config folder, m_window_state_file stays empty and geometry is neither loaded nor
    // saved.
    if (auto folder = app_config_dir(environment))
        m_window_state_file = *folder + "/" + std::string(k_window_state_file);
    auto const* main_window = config.window("main");
    if (!main_window)
        stop("the built-in configuration has no main window");
    std::optional<WindowGeometry> saved;
    if (m_window_state_file)
        saved = load_window_state(*m_window_state_file, main_window->label);
    m_windows->create_configured(*main_window, saved);

    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        g_unix_signal_add(signal, on_signal, m_app.get());

    // Held only until run_setup moves it out. The idle can fire only once run() spins the loop, so
    // setup always sees the main window already created.
    m_inputs = std::move(inputs);
    // The setup step runs once the loop is ready, before anything else it
    // would otherwise serve.
    g_idle_add_full(G_PRIORITY_HIGH, run_setup, this, nullptr);
}

Desktop::~Desktop() = default;

// Static idle callback whose argument is the Desktop. It fires once, because it returns REMOVE,
// and relies on m_inputs having been set by the constructor. m_set_up is set whether or not setup
// succeeds. On failure the error is kept in m_setup_error and the process loop is asked to exit
// with status 1.
gboolean Desktop::run_setup(gpointer self)
{
    auto* desktop = static_cast<Desktop*>(self);
    auto inputs = std::move(*desktop->m_inputs);
    desktop->m_inputs.reset();
    auto done = setup_app(*desktop->m_app, std::move(inputs));
    desktop->m_set_up = true;
    if (!done) {
        desktop->m_setup_error = done.error();
        std::fputs(fmt::format("[quillmere] error while running Quillmere: {}\n", done.error()).c_str(), stderr);
        (void)desktop->m_process.request_exit(1);
    }
    return G_SOURCE_REMOVE;
}

// Only the latest change is kept: a change to another window replaces the pending one.
void Desktop::geometry_changed(std::string const& label, WindowGeometry const& geometry)
{
    // Kept in memory: the file is written when the window is closed and when
    // the application ends, not while the user drags.
    if (m_window_state_file && window_state_filter(label))
        m_unsaved_geometry = { label, geometry };
}

// Taking the pending geometry clears it, so the same change is not written twice. The task
// captures copies of the path and geometry because it runs after this method returns.
void Desktop::save_window_state_soon()
{
    auto unsaved = std::exchange(m_unsaved_geometry, std::nullopt);
    if (!unsaved || !m_window_state_file)
        return;
    // The write flushes to disk: not on the main thread.
    m_app->spawn(TaskPool::Waiting, [file = *m_window_state_file, unsaved = std::move(*unsaved)] {
        if (auto saved = save_window_state(file, unsaved.first, unsaved.second); !saved)
            std::fputs(fmt::format("[quillmere] window state not saved: {}\n", saved.error().message).c_str(), stderr);
    });
}

// Synchronous, on the calling thread, with errors ignored. It is called after run() returns and
// just before _exit.
void Desktop::flush_window_state()
{
    auto unsaved = std::exchange(m_unsaved_geometry, std::nullopt);
    if (unsaved && m_window_state_file)
        (void)save_window_state(*m_window_state_file, unsaved->first, unsaved->second);
}

// Blocks in the process loop until an exit is requested and returns that exit code.
int Desktop::run()
{
    return m_process.run();
}

// Never returns: every path ends in stop or _exit.
void program_main(int argc, char** argv)
{
    // Key grabs, window placement, keep-above and sticky windows need X11;
    // under Wayland the application runs through XWayland.
    gdk_set_allowed_backends("x11");
    auto inputs = startup_inputs(Environment::of_process());

    GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
    // Without a session bus there is no single instance to find: run alone
    // rather than fail.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
        g_object_unref(bus);
    else
        flags = G_APPLICATION_NON_UNIQUE;
    // The identifier is the application ID, under which a unique GApplication claims its name on
    // the session bus.
    GtkApplication* application = gtk_application_new(std::string(k_bundle_identifier).c_str(), flags);
    GError* error = nullptr;
    // Registration is where uniqueness is decided. Failure to register is fatal.
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        std::string message = error ? error->message : "registration failed";
        g_clear_error(&error);
        stop(fmt::format("error while running Quillmere: {}", message));
    }
    // The activate call is forwarded over D-Bus to the primary instance. Flushing the connection
    // makes sure the message leaves before _exit ends this process.
    if (g_application_get_is_remote(G_APPLICATION(application))) {
        // Another instance runs: it shows its main window.
        g_application_activate(G_APPLICATION(application));
        if (GDBusConnection* connection = g_application_get_dbus_connection(G_APPLICATION(application)))
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        std::fflush(stderr);
        ::_exit(0);
    }
    (void)argc;
    (void)argv;
    // Keeps a use count on the application for the life of the process.
    g_application_hold(G_APPLICATION(application));

    // Lives until the process ends: the loop's end is followed by _exit, so
    // no destructor runs under the threads that still work.
    auto* desktop = new Desktop(application, std::move(inputs));
    int code = desktop->run();
    // After the loop ends, pending geometry is written, then the process exits with the loop's
    // code.
    desktop->flush_window_state();
    std::fflush(stderr);
    ::_exit(code);
}

}
