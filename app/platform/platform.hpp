#pragma once

// Everything the host needs of the program, as one bundle of interfaces. The
// GTK services (app/gtk/gtk_services.hpp), for the program and its display
// tests, and the in-process fake (fake/) each fill it in one place; the host
// never sees a toolkit type.

#include "app/platform/bridge.hpp"
#include "app/platform/clipboard.hpp"
#include "app/platform/clock.hpp"
#include "app/platform/dialogs.hpp"
#include "app/platform/http.hpp"
#include "app/platform/links.hpp"
#include "app/platform/login_item.hpp"
#include "app/platform/main_thread.hpp"
#include "app/platform/menus.hpp"
#include "app/platform/page_snapshot.hpp"
#include "app/platform/path_resolver.hpp"
#include "app/platform/process.hpp"
#include "app/platform/revealer.hpp"
#include "app/platform/shortcuts.hpp"
#include "app/platform/status_items.hpp"
#include "app/platform/tree_watch.hpp"
#include "app/platform/user_folders.hpp"
#include "app/platform/views.hpp"
#include "app/platform/windows.hpp"

namespace qm::app {

struct Platform {
    MainThread* main = nullptr;
    Clock const* clock = nullptr;
    WebViews* views = nullptr;
    Windows* windows = nullptr;
    WindowFactory* window_factory = nullptr;
    DesktopPreferences* preferences = nullptr;
    ClipboardWriter* clipboard = nullptr;
    ClipboardReader* clipboard_reader = nullptr;
    LinkOpener* links = nullptr;
    Revealer* revealer = nullptr;
    DialogService* dialogs = nullptr;
    Process* process = nullptr;
    TreeWatchService* tree_watch = nullptr;
    PageSnapshots* page_snapshots = nullptr;
    LoginItemBackend* login_item = nullptr;
    UserFolders* user_folders = nullptr;
    PathResolver* paths = nullptr;
    // None where nothing may reach the network.
    HttpClient* http = nullptr;
    // Filled once the shortcut and status-bar services exist; their absence
    // where they are needed is a programming error.
    GlobalShortcuts* shortcuts = nullptr;
    StatusItems* status_items = nullptr;
    // The main window's menu; none in programs without one.
    AppMenuBar* menu_bar = nullptr;
};

}
