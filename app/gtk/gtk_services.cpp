/*
 * Builds every platform service once and lends them out as raw pointers through platform(). Plain
 * members are built in declaration order. The constructor then creates the heap-held services that
 * depend on others: the page host on the web views and main thread, the window factory on the page
 * host, the snapshots and status items on the web views. When an export window goes, its snapshot
 * is forgotten. Each global shortcut press first notes its time with the web views, then calls the
 * handler set by on_shortcut.
 */
#include "app/gtk/gtk_services.hpp"

#include <cstdio>
#include <unistd.h>

#include <fmt/format.h>

#include "app/platform/scripted_dialogs.hpp"
#include "app/gtk/gtk_dialogs.hpp"

namespace qm::app::gtk {

namespace {

// End-to-end runs answer the panels from a file named at start.
std::unique_ptr<DialogService> file_panels(GtkWebViews& web_views)
{
    // An unset or empty QUILLMERE_TEST_DIALOGS gives the real GTK dialogs; otherwise the answers
    // come from the named file.
    char const* answers = g_getenv("QUILLMERE_TEST_DIALOGS");
    if (!answers || !*answers)
        return std::make_unique<GtkDialogs>(web_views);
    auto scripted = ScriptedDialogs::from_file(answers);
    if (!scripted) {
        // An unreadable answer file prints its error and ends the process with status 1 through
        // _exit, with no fallback to real dialogs.
        std::fputs(("[quillmere] " + scripted.error() + "\n").c_str(), stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    std::fputs(fmt::format("[quillmere] dialogs answered from {} (test mode)\n", answers).c_str(), stderr);
    return std::move(*scripted);
}

}

// Members are built in declaration order, so m_login_item and m_http come after the plain members
// and before the body runs; the moved-out fields of `options` are not read again.
Services::Services(GtkApplication* application, ServicesOptions options)
    : m_login_item(std::make_unique<AutostartLoginItem>(
          autostart_places(options.environment.xdg_config_home, options.environment.home, options.environment.xdg_config_dirs),
          std::move(options.program_path)))
    , m_http(std::make_unique<CurlHttpClient>(std::move(options.transport)))
{
    auto const& environment = options.environment;
    m_pages = std::make_unique<PageHost>(m_web_views, m_main, packaged_pages(), std::move(options.csp), web_data_dir(environment));
    m_windows = std::make_unique<GtkWindowFactory>(*m_pages, application);
    m_page_snapshots = std::make_unique<GtkPageSnapshots>(m_web_views);
    m_windows->on_export_window_gone([this](std::string const& label) { m_page_snapshots->forget(label); });
    // The press time is noted with the web views before the handler runs; with no handler set,
    // only the time is noted.
    m_shortcuts = std::make_unique<KeybinderShortcuts>([this](unsigned time) {
        m_web_views.note_user_time(time);
        if (m_on_shortcut)
            m_on_shortcut();
    });
    m_status_items = std::make_unique<GtkStatusItems>(m_web_views, runtime_dir(environment));
    // The menu bar gets lookups rather than pointers, so it finds the "main" window and view at
    // the moment it asks, even if they are made later.
    m_menu_bar = std::make_unique<GtkAppMenuBar>([this] { return m_web_views.window("main"); }, [this] { return m_web_views.view("main"); });
    m_dialogs = file_panels(m_web_views);
}

Services::~Services() = default;

// The pointers are borrowed from this object and valid only while it lives; the web views serve as
// both views and windows.
Platform Services::platform()
{
    Platform platform;
    platform.main = &m_main;
    platform.clock = &m_clock;
    platform.views = &m_web_views;
    platform.windows = &m_web_views;
    platform.window_factory = m_windows.get();
    platform.preferences = &m_preferences;
    platform.clipboard = &m_clipboard;
    platform.clipboard_reader = &m_clipboard_reader;
    platform.links = &m_links;
    platform.revealer = &m_revealer;
    platform.dialogs = m_dialogs.get();
    platform.process = &m_process;
    platform.tree_watch = &m_tree_watch;
    platform.page_snapshots = m_page_snapshots.get();
    platform.login_item = m_login_item.get();
    platform.user_folders = &m_user_folders;
    platform.paths = &m_paths;
    platform.http = m_http.get();
    platform.shortcuts = m_shortcuts.get();
    platform.status_items = m_status_items.get();
    platform.menu_bar = m_menu_bar.get();
    return platform;
}

}
