// The GTK layer in real WebKit web views: the bridge, events, the clipboard
// and the title-bar command. Runs under tools/with-display.sh.

#include <future>
#include <thread>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app.hpp"
#include "app/capture/state.hpp"
#include "app/desktop/state.hpp"
#include "app/commands.hpp"
#include "app/events.hpp"
#include "app/main_calls.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "app/gtk/gtk_bridge.hpp"
#include "app/gtk/gtk_toolkit.hpp"
#include "app/gtk/gtk_main_thread.hpp"
#include "display_program.hpp"
#include "support/fixtures.hpp"
#include "support/web_view.hpp"

namespace qm::app::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using qm::test::invoke;
using qm::test::js;
using qm::test::run_until;
using ::testing::HasSubstr;

// Adds to the shared program a way to open extra fixture windows; each view is registered under
// its label so the bridge can tell which page a call comes from.
struct Program : DisplayProgram {
    // A window holding one web view labelled `label`, showing a fixture page at `uri`.
    WebKitWebView* open(std::string const& label, std::string const& uri)
    {
        auto* manager = web_views.new_content_manager(label);
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
        // The web view was built holding the manager, so the reference taken by
        // new_content_manager is dropped here.
        g_object_unref(manager);
        auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        web_views.add_view(label, view, label, GTK_WINDOW(window));
        bool loaded = false;
        // The unary plus turns the captureless lambda into a plain function pointer, which
        // G_CALLBACK needs; the flag it sets lives on this stack frame.
        auto handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
            if (event == WEBKIT_LOAD_FINISHED)
                *static_cast<bool*>(done) = true;
        }), &loaded);
        // The base URI becomes the page's origin, so a fixture can pose as the app's own page or
        // as a stranger's without any network load.
        webkit_web_view_load_html(view, "<!doctype html><html><body><p>fixture</p></body></html>", uri.c_str());
        // run_until keeps the main loop turning until the load finishes; the handler is
        // disconnected afterwards so later loads never write to `loaded` once this frame is gone.
        EXPECT_TRUE(run_until([&] { return loaded; }));
        g_signal_handler_disconnect(view, handler);
        return view;
    }
};

// Created once for the whole suite and shared by every test, so a window left maximised or a
// listener left registered carries over into later tests.
Program* program = nullptr;
WebKitWebView* main_view = nullptr;

class Display : public ::testing::Test {
protected:
    // Runs once before the first test; the main view opens at the app's own origin, which every
    // bridge call below depends on.
    static void SetUpTestSuite()
    {
        program = new Program;
        main_view = program->open("main", "qmapp://localhost/index.html");
    }
};

TEST_F(Display, InvokeResolvesOrRejectsWithAnObjectOrAString)
{
    EXPECT_EQ(js(main_view, "return String(Object.isFrozen(window.__QM_BRIDGE__) && window.__QM_BRIDGE__.label === 'main');"), "true");

    // A successful call resolves as {"ok": value}; here the value reports that the workspace's
    // Inbox folder was created on disk.
    auto info = invoke(main_view, "workspace_info", "{ args: {} }");
    EXPECT_EQ(info, (Json { { "ok", { { "created", true } } } }));
    EXPECT_TRUE(std::filesystem::is_directory(program->dir / "Notes/Inbox"));

    // A call whose arguments fail to parse is rejected with an object of exactly two keys, one of
    // them "code".
    auto failed = invoke(main_view, "note_read", "{ args: {} }");
    ASSERT_TRUE(failed.contains("err")) << failed;
    EXPECT_EQ(failed["err"].size(), 2u);
    EXPECT_EQ(failed["err"]["code"], "invalid_args");

    // An unknown command name is rejected with a bare string rather than a coded object.
    auto unknown = invoke(main_view, "note_reed", "{ args: {} }");
    ASSERT_TRUE(unknown.contains("err"));
    EXPECT_TRUE(unknown["err"].is_string()) << unknown;

    // The answer's text arrives exactly, even when it reads like an answer itself.
    std::string const odd = "{\"ok\": \"not the answer\"}\n\u4E00 \U0001F600 \u2028 \\ end";
    qm::test::write_file(program->dir / "Notes/Inbox/Odd.md", odd);
    // The file holds text that looks like JSON, CJK and emoji, U+2028 and a backslash; the content
    // must come back byte for byte, showing that the answer is encoded as data and not pasted in
    // as script.
    auto read = invoke(main_view, "note_read", "{ args: { path: 'Inbox/Odd.md' } }");
    ASSERT_TRUE(read.contains("ok")) << read;
    EXPECT_EQ(read["ok"]["content"], odd);

    // Binary data where arguments belong, and a lone surrogate, are refused as plain strings.
    EXPECT_TRUE(invoke(main_view, "note_read", "new Uint8Array([1, 2])")["err"].is_string());
    EXPECT_TRUE(invoke(main_view, "note_read", "{ args: { path: '\\uD800.md' } }")["err"].is_string());
}

TEST_F(Display, WorkerEventsArriveInOrderAndTargetsFilter)
{
    // Three listeners in the same page: one with no target hears every event, and the others keep
    // only events sent to the label they name, whichever page they run in.
    ASSERT_EQ(js(main_view,
                  "window.got = { any: [], main: [], capture: [] };"
                  "const bridge = window.__QM_BRIDGE__;"
                  "await bridge.listen('seq', (e) => got.any.push(e.payload.i));"
                  "await bridge.listen('seq', (e) => got.main.push(e.payload.i), 'main');"
                  "await bridge.listen('seq', (e) => got.capture.push(e.payload.i), 'capture');"
                  "return 'ready';"),
        "ready");
    // Emitting from a thread other than the main one checks that events are queued to the GTK loop
    // and keep their order.
    std::thread worker([] {
        for (int i = 0; i < 50; ++i)
            (void)emit(*program->app, "seq", Json { { "i", i } }, EventTarget::all());
        (void)emit(*program->app, "seq", Json { { "i", 100 } }, EventTarget::to("capture"));
        (void)emit_to_main(*program->app, "seq", Json { { "i", 200 } });
    });
    worker.join();
    // 52 is 50 broadcasts plus the two targeted events; 200 is sent last, so once the untargeted
    // listener has it, every earlier event has been delivered to all three lists.
    ASSERT_TRUE(run_until([] { return js(main_view, "return String(got.any.length);") == "52"; }));
    auto got = Json::parse(js(main_view, "return JSON.stringify(got);"));
    std::vector<int> all;
    for (int i = 0; i < 50; ++i)
        all.push_back(i);
    auto with = [&](int extra) {
        auto copy = all;
        copy.push_back(extra);
        return copy;
    };
    auto any = all;
    any.push_back(100);
    any.push_back(200);
    EXPECT_EQ(got["any"].get<std::vector<int>>(), any);
    // The main listener gets 0 through 49 then 200, and the capture listener gets 0 through 49
    // then 100.
    EXPECT_EQ(got["main"].get<std::vector<int>>(), with(200));
    EXPECT_EQ(got["capture"].get<std::vector<int>>(), with(100));
}

TEST_F(Display, APageOffTheAppOriginIsRefused)
{
    // Loaded with an https base URI, this page has a foreign origin: both invoke and listen must
    // be rejected.
    auto* stranger = program->open("stranger", "https://example.com/");
    auto refused = invoke(stranger, "workspace_info", "{ args: {} }");
    ASSERT_TRUE(refused.contains("err")) << refused;
    ASSERT_TRUE(refused["err"].is_string());
    EXPECT_THAT(refused["err"].get<std::string>(), HasSubstr("refused"));
    auto listened = js(stranger, "try { await window.__QM_BRIDGE__.listen('workspace-changed', () => {}); return 'listening'; } catch (e) { return 'refused'; }");
    EXPECT_EQ(listened, "refused");
}

// Reads the clipboard back the way another program would.
std::string xclip(char const* target)
{
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "xclip", "-selection", "clipboard", "-o", "-t", target, nullptr);
    EXPECT_TRUE(process) << (error ? error->message : "");
    if (!process)
        return {};
    struct Outcome {
        bool done = false;
        std::string out;
    } outcome;
    // This process owns the clipboard, so it must keep its main loop running to answer xclip's
    // request; blocking on the subprocess would stall both sides.
    g_subprocess_communicate_async(process, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* outcome = static_cast<Outcome*>(data);
            GBytes* out = nullptr;
            if (g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr) && out) {
                gsize size = 0;
                auto const* bytes = static_cast<char const*>(g_bytes_get_data(out, &size));
                // The output is copied with its length, so embedded NUL bytes survive.
                outcome->out.assign(bytes, size);
            }
            if (out)
                g_bytes_unref(out);
            outcome->done = true;
        },
        &outcome);
    EXPECT_TRUE(run_until([&] { return outcome.done; }));
    g_object_unref(process);
    return outcome.out;
}

TEST_F(Display, ClipboardHoldsTheHtmlAndTheText)
{
    std::string const html = "<p><b>Bold</b> café</p>";
    std::string const text = "Bold café";
    // The write is started on another thread while this thread keeps the main loop turning; get()
    // is called only once the future is ready, so it never blocks the loop.
    auto written = std::async(std::launch::async, [&] { return pasteboard_write_on_main(*program->app, html, text); });
    ASSERT_TRUE(run_until([&] { return written.wait_for(0s) == std::future_status::ready; }));
    ASSERT_TRUE(written.get());
    EXPECT_EQ(xclip("text/html"), html);
    EXPECT_EQ(xclip("UTF8_STRING"), text);
}

TEST_F(Display, TitlebarDoubleClickMaximisesAndRestores)
{
    auto* window = program->web_views.window("main");
    ASSERT_TRUE(window);
    // The command follows the GTK titlebar double-click setting: with toggle-maximize, two calls
    // maximise and then restore the window.
    g_object_set(gtk_settings_get_default(), "gtk-titlebar-double-click", "toggle-maximize", nullptr);
    ASSERT_FALSE(gtk_window_is_maximized(window));
    EXPECT_EQ(invoke(main_view, "titlebar_double_click"), (Json { { "ok", nullptr } }));
    EXPECT_TRUE(run_until([&] { return gtk_window_is_maximized(window); }));
    EXPECT_EQ(invoke(main_view, "titlebar_double_click"), (Json { { "ok", nullptr } }));
    EXPECT_TRUE(run_until([&] { return !gtk_window_is_maximized(window); }));

    // With "none" the command still resolves ok but leaves the window as it is.
    g_object_set(gtk_settings_get_default(), "gtk-titlebar-double-click", "none", nullptr);
    EXPECT_EQ(invoke(main_view, "titlebar_double_click"), (Json { { "ok", nullptr } }));
    EXPECT_FALSE(gtk_window_is_maximized(window));
}

}
}
