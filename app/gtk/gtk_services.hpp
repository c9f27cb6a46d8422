#pragma once

// The program's services over GTK, WebKitGTK and Linux, made once: the
// program and the display tests take their Platform from here, so both run
// on the same services. A test may then swap a few for fakes (the key grab,
// the status-bar item) before it builds its App.

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "app/platform/platform.hpp"
#include "app/startup.hpp"
#include "app/gtk/gtk_bridge.hpp"
#include "app/gtk/gtk_page_snapshot.hpp"
#include "app/gtk/gtk_toolkit.hpp"
#include "app/gtk/gtk_main_thread.hpp"
#include "app/gtk/gtk_menu_bar.hpp"
#include "app/gtk/gtk_pages.hpp"
#include "app/gtk/gtk_shortcuts.hpp"
#include "app/gtk/gtk_tray.hpp"
#include "app/gtk/gtk_windows.hpp"
#include "app/platform/linux/autostart.hpp"
#include "app/platform/linux/curl_http.hpp"
#include "app/platform/linux/gio_desktop.hpp"
#include "app/platform/linux/inotify_watch.hpp"
#include "app/platform/linux/real_paths.hpp"
#include "app/platform/linux/user_folders.hpp"

namespace qm::app::gtk {

struct ServicesOptions {
    // Where the pages keep their storage, the status-bar icon its file and
    // the login item its entry.
    Environment environment;
    // The program's path as recorded at start: what the login item runs.
    std::string program_path;
    // The pages' content security policy.
    std::string csp;
    // The updater's HTTP client: tests hand it a CA file and redirections.
    TransportOptions transport;
};

class Services {
public:
    // GTK must be initialised; `application` may be null (tests).
    Services(GtkApplication* application, ServicesOptions options);
    ~Services();
    Services(Services const&) = delete;
    Services& operator=(Services const&) = delete;

    // Every service, none left empty.
    [[nodiscard]] Platform platform();

    // The global capture shortcut was pressed (the press's time already
    // given to the window manager).
    void on_shortcut(std::function<void()> pressed) { m_on_shortcut = std::move(pressed); }

    [[nodiscard]] GtkMainThread& main() { return m_main; }
    [[nodiscard]] GtkWebViews& web_views() { return m_web_views; }
    [[nodiscard]] GtkProcess& process() { return m_process; }
    [[nodiscard]] GtkClipboardReader& clipboard_reader() { return m_clipboard_reader; }
    [[nodiscard]] PageHost& pages() { return *m_pages; }
    [[nodiscard]] GtkWindowFactory& windows() { return *m_windows; }
    [[nodiscard]] GtkAppMenuBar& menu_bar() { return *m_menu_bar; }

private:
    GtkMainThread m_main;
    GtkWebViews m_web_views { m_main };
    GtkDesktopPreferences m_preferences;
    GtkClipboardWriter m_clipboard;
    GtkClipboardReader m_clipboard_reader;
    GioLinkOpener m_links;
    GioRevealer m_revealer { m_links };
    GtkProcess m_process { m_main };
    SteadyClock m_clock;
    InotifyWatchService m_tree_watch;
    XdgUserFolders m_user_folders;
    RealPaths m_paths;
    std::unique_ptr<AutostartLoginItem> m_login_item;
    std::unique_ptr<CurlHttpClient> m_http;
    std::unique_ptr<PageHost> m_pages;
    std::unique_ptr<GtkWindowFactory> m_windows;
    std::unique_ptr<GtkPageSnapshots> m_page_snapshots;
    std::unique_ptr<KeybinderShortcuts> m_shortcuts;
    std::unique_ptr<GtkStatusItems> m_status_items;
    std::unique_ptr<GtkAppMenuBar> m_menu_bar;
    std::unique_ptr<DialogService> m_dialogs;
    std::function<void()> m_on_shortcut;
};

}
