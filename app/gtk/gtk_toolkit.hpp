#pragma once

// The smaller services of the toolkit: clipboard, title-bar preference,
// links, the event loop's end.

#include <glib.h>

#include "app/platform/clipboard.hpp"
#include "app/platform/links.hpp"
#include "app/platform/process.hpp"
#include "app/platform/windows.hpp"
#include "app/gtk/gtk_main_thread.hpp"

namespace qm::app::gtk {

// The CLIPBOARD selection, offered as text/html and as UTF-8 text. It stays
// ours until another program takes it; set_can_store lets a clipboard
// manager keep it after we exit.
class GtkClipboardWriter final : public ClipboardWriter {
public:
    tl::expected<int64_t, std::string> write_html(std::string const& html, std::string const& text) override;
};

// The CLIPBOARD selection's text, asked for without a nested main loop: GTK
// answers from the loop once the owner has sent it.
class GtkClipboardReader final : public ClipboardReader {
public:
    void request_text(TextAnswer answer) override;
    bool offers_picture_only() override;
    void request_picture(PictureAnswer answer) override;
};

// GtkSettings "gtk-titlebar-double-click", read afresh on every call.
class GtkDesktopPreferences final : public DesktopPreferences {
public:
    TitlebarAction titlebar_double_click() override;
};

// The GLib main loop the process runs.
class GtkProcess final : public Process {
public:
    explicit GtkProcess(GtkMainThread& main);
    ~GtkProcess() override;

    // Runs the loop until an exit is requested, then closes the main-thread
    // queue. Returns the requested exit status.
    int run();

    bool request_exit(int code) override;
    // Flushes standard error and ends the process without running static
    // destructors under live threads.
    void exit_now(int code) override;

private:
    GtkMainThread& m_main;
    GMainLoop* m_loop;
    int m_code = 0;
};

}
