// The capture panel in the GTK program with its real page: resizing keeps the
// top edge, another window taking the keyboard reaches the page as
// "capture-resigned", and the clipboard's text is read from another program
// without a nested main loop. Runs under tools/with-display.sh.

#include <algorithm>
#include <filesystem>
#include <string_view>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app.hpp"
#include "app/capture/panel.hpp"
#include "app/capture/state.hpp"
#include "app/commands.hpp"
#include "app/desktop/state.hpp"
#include "app/gtk/gtk_bridge.hpp"
#include "app/gtk/gtk_toolkit.hpp"
#include "app/gtk/gtk_main_thread.hpp"
#include "app/gtk/gtk_pages.hpp"
#include "app/gtk/gtk_windows.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "display_program.hpp"
#include "support/fixtures.hpp"
#include "support/web_view.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;
using qm::test::invoke;
using qm::test::js;
using qm::test::run_until;

using CaptureProgram = DisplayProgram;

CaptureProgram* capture_program = nullptr;
WebKitWebView* page = nullptr;
GtkWindow* panel = nullptr;

// The panel's frame as the window manager placed it.
GdkRectangle frame_of(GtkWindow* window)
{
    GdkRectangle frame {};
    if (auto* native = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_get_frame_extents(native, &frame);
    return frame;
}

// Whether the CLIPBOARD offers `bytes` as `target` now.
bool clipboard_holds(std::string const& bytes, char const* target)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (std::string_view(target) == "UTF8_STRING") {
        gchar* text = gtk_clipboard_wait_for_text(clipboard);
        bool const copied = text && bytes == text;
        g_free(text);
        return copied;
    }
    GdkAtom* targets = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count))
        return false;
    bool const offered = std::find(targets, targets + count, gdk_atom_intern(target, FALSE)) != targets + count;
    g_free(targets);
    return offered;
}

// Offers `bytes` as `target` on the CLIPBOARD from another program, as a user's copy would.
// xclip returns before its background copy has taken the selection, and a copy another
// program finishes late can take it back: the copy is offered again until the clipboard
// holds it.
void copy_elsewhere(std::string const& bytes, char const* target)
{
    bool held = false;
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
        GError* error = nullptr;
        GSubprocess* process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDIN_PIPE, &error, "xclip", "-selection", "clipboard", "-t", target, "-i", nullptr);
        ASSERT_NE(process, nullptr) << (error ? error->message : "xclip");
        GBytes* input = g_bytes_new(bytes.data(), bytes.size());
        ASSERT_TRUE(g_subprocess_communicate(process, input, nullptr, nullptr, nullptr, &error)) << (error ? error->message : "");
        g_bytes_unref(input);
        g_object_unref(process);
        held = run_until([&] { return clipboard_holds(bytes, target); }, std::chrono::seconds(8));
    }
    ASSERT_TRUE(held) << "the clipboard never offered the copy as " << target;
}

class CapturePanel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        capture_program = new CaptureProgram;
        ASSERT_TRUE(build_capture_panel(*capture_program->app));
        page = capture_program->web_views.view("capture");
        panel = capture_program->web_views.window("capture");
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(run_until([] { return js(page, "return String('__qmCapture' in window);") == "true"; }));
        js(page, "window.seen = []; await window.__QM_BRIDGE__.listen('capture-resigned', () => seen.push('resigned'));"
                 "await window.__QM_BRIDGE__.listen('capture-shown', () => seen.push('shown')); return '';");
    }

    static void show()
    {
        show_capture(*capture_program->app);
        ASSERT_TRUE(run_until([] { return gtk_window_is_active(panel) && frame_of(panel).height > 0; }));
    }
};

TEST_F(CapturePanel, ResizeGrowsAndShrinksKeepingTheTopEdge)
{
    show();
    // The page sized the panel to its card when it started; let that settle first.
    ASSERT_TRUE(run_until([] {
        auto before = frame_of(panel);
        for (int i = 0; i < 20; ++i)
            g_main_context_iteration(nullptr, FALSE);
        auto after = frame_of(panel);
        return before.height == after.height && before.y == after.y;
    }));
    auto start = frame_of(panel);
    for (int height : { 160, 80, 400 }) {
        set_capture_height(*capture_program->app, height);
        ASSERT_TRUE(run_until([&] { return frame_of(panel).height == height; })) << height << " got " << frame_of(panel).height;
        EXPECT_EQ(frame_of(panel).y, start.y) << height;
        EXPECT_EQ(frame_of(panel).width, start.width) << height;
    }
}

TEST_F(CapturePanel, AnotherWindowTakingTheKeyboardReachesThePageAsResigned)
{
    show();
    js(page, "seen.length = 0; return '';");
    auto* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(other), 300, 200);
    gtk_widget_show_all(other);
    gtk_window_present_with_time(GTK_WINDOW(other), GDK_CURRENT_TIME);
    ASSERT_TRUE(run_until([] { return js(page, "return JSON.stringify(seen);") == R"(["resigned"])"; }))
        << js(page, "return JSON.stringify(seen);");
    // The page answers by closing the panel and keeping its text.
    EXPECT_TRUE(run_until([] { return !gtk_widget_get_visible(GTK_WIDGET(panel)); }));
    gtk_widget_destroy(other);
}

TEST_F(CapturePanel, PasteReadsUtf8TextFromAnotherProgramAndNullForAPicture)
{
    copy_elsewhere("第一行 ✍️\nsecond line", "UTF8_STRING");
    EXPECT_EQ(invoke(page, "capture_paste_text", "{ args: {} }"), (Json { { "ok", { { "text", "第一行 ✍️\nsecond line" } } } }));
    copy_elsewhere(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    EXPECT_EQ(invoke(page, "capture_paste_text", "{ args: {} }"), (Json { { "ok", { { "text", nullptr } } } }));
}

}
}
