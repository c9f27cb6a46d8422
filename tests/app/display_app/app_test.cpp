// The assembled application in this process: the real GTK program, the packaged
// pages, the picture scheme, the windows and the capture panel, on a fresh
// home folder. Runs under tools/with-display.sh.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/capture/panel.hpp"
#include "app/desktop/family_state.hpp"
#include "app/desktop/state.hpp"
#include "app/desktop/state.hpp"
#include "app/lifecycle.hpp"
#include "app/gtk/gtk_application.hpp"
#include "support/file_manager.hpp"
#include "support/fixtures.hpp"
#include "support/home.hpp"
#include "support/web_view.hpp"

namespace qm::app::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using qm::test::invoke;
using qm::test::js;
using qm::test::run_until;

// Globals shared by the whole suite. `home` is made in main before GTK starts, and `application`
// and `program` are made once in SetUpTestSuite. Every test therefore runs against the same
// program, and windows, files and settings left by one test carry over to the next.
qm::test::TempDir* home = nullptr;
GtkApplication* application = nullptr;
gtk::Program* program = nullptr;
// Whether the application folder existed the moment setup had run, before
// any page could send a command.
bool folder_after_setup = true;

// The application's per-user folder inside the temporary home. Its Notes subfolder is the library
// the tests look into.
std::string app_folder()
{
    return *home / ".config/app.quillmere.desktop";
}

bool page_loaded(WebKitWebView* view, std::string const& page)
{
    if (!view || webkit_web_view_is_loading(view))
        return false;
    char const* uri = webkit_web_view_get_uri(view);
    return uri && std::string(uri) == "qmapp://localhost/" + page;
}

// Views are looked up by window label and can be null before the program makes them; page_loaded
// accepts null for that reason.
WebKitWebView* main_view()
{
    return program->web_views().view("main");
}

WebKitWebView* capture_view()
{
    return program->web_views().view("capture");
}

// Mapped rather than merely shown, so a hidden window reports false even though its widget still
// exists.
bool visible(char const* label)
{
    auto* window = program->web_views().window(label);
    return window && gtk_widget_get_mapped(GTK_WIDGET(window));
}

// What an <img> of this address ends in: "load <width>" or "error".
std::string image_outcome(std::string const& src)
{
    // Json(src).dump() turns the address into a quoted JavaScript string literal. The image is
    // appended to the body, and the promise settles from onload or onerror.
    return js(main_view(), "return await new Promise((done) => { const img = new Image();"
                           " img.onload = () => done('load ' + img.naturalWidth); img.onerror = () => done('error');"
                           " img.src = "
            + Json(src).dump() + "; document.body.appendChild(img); });");
}

// An empty file written by main that stands as the program's own path. It is given to the program
// as startup input and expected back in the autostart entry's Exec line.
std::string program_path()
{
    return *home / "opt/quillmere/bin/quillmere";
}

std::string notices_path()
{
    return *home / "opt/quillmere/share/quillmere/third_party/THIRD_PARTY_NOTICES.md";
}

std::string family_folder()
{
    return *home / ".local/share/app.keld.family";
}

class App : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // NON_UNIQUE keeps registration from handing off to another running instance with the same
        // id. Registration must succeed before the program is built on this application.
        application = gtk_application_new("app.quillmere.desktop.test", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
        // Inputs are read from the process environment, which main has already pointed at the
        // temporary home.
        auto inputs = gtk::startup_inputs(Environment::of_process());
        // The test's own program path, with notices beside it, and a support page.
        inputs.program_path = program_path();
        inputs.support = SupportConfig { "https://keld.example/support", family_folder() };
        program = new gtk::Program(application, std::move(inputs));
        // Setup is the first thing the loop runs; no page has loaded yet.
        ASSERT_TRUE(run_until([] { return program->set_up(); }));
        // Sampled right after setup, before the loop below lets any page load and send commands,
        // so the first test can tell whether setup itself created the folder.
        folder_after_setup = std::filesystem::exists(app_folder());
        // The message after << is only evaluated when the assertion fails, so it is read only when
        // setup_error holds a value.
        ASSERT_FALSE(program->setup_error()) << *program->setup_error();
        ASSERT_TRUE(run_until([] { return page_loaded(main_view(), "index.html") && page_loaded(capture_view(), "capture.html"); }));
    }
};

TEST_F(App, SetupCreatesNothingAndThePageMeetsTheHostThroughTheBridge)
{
    // Setup alone must not create the application folder. The first command from the page is what
    // makes it.
    EXPECT_FALSE(folder_after_setup) << "setup created " << app_folder();
    // The main page's own start asks for workspace_info through the bridge,
    // which makes the library with its Inbox.
    EXPECT_TRUE(run_until([] { return std::filesystem::is_directory(app_folder() + "/Notes/Inbox"); }));
    // It read the settings too, and reading writes nothing.
    EXPECT_FALSE(std::filesystem::exists(app_folder() + "/settings.json"));
    // After the page's first commands, the workspace state and the tray state both exist.
    auto* state = program->app().state().ws.get();
    ASSERT_TRUE(state);
    EXPECT_TRUE(program->app().state().get<TrayState>());

    // The configured main window, at its first-start size.
    auto* window = program->web_views().window("main");
    ASSERT_TRUE(window);
    EXPECT_STREQ(gtk_window_get_title(window), "Quillmere");
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(window, &width, &height);
    // A first start opens at 1120x720. A request for 300x200 settles at 760x520, which the test
    // expects as the smallest size the window allows. The size is then restored so later tests see
    // the usual window.
    EXPECT_EQ(width, 1120);
    EXPECT_EQ(height, 720);
    gtk_window_resize(window, 300, 200);
    EXPECT_TRUE(run_until([&] {
        gtk_window_get_size(window, &width, &height);
        return width == 760 && height == 520;
    })) << width << "x" << height;
    gtk_window_resize(window, 1120, 720);

    // The bridge object must be frozen and carry the label "main". If it is not frozen, `&&`
    // yields false and the string is "false".
    EXPECT_EQ(js(main_view(), "return String(Object.isFrozen(window.__QM_BRIDGE__) && window.__QM_BRIDGE__.label);"), "main");
    // The packaged page's own module ran and rendered into its root.
    EXPECT_TRUE(run_until([] { return js(main_view(), "return String(document.getElementById('root').childElementCount > 0);") == "true"; }));
    // The policy header is in force: no eval, no inline script.
    EXPECT_EQ(js(main_view(), "try { eval('1'); return 'ran'; } catch (e) { return e.name; }"), "EvalError");

    // A second workspace_info succeeds and leaves the library folder in place.
    auto info = invoke(main_view(), "workspace_info", "{ args: {} }");
    ASSERT_TRUE(info.contains("ok")) << info;
    EXPECT_TRUE(std::filesystem::is_directory(app_folder() + "/Notes/Inbox"));
    // The command started the watcher once the folder existed.
    auto* slot = program->app().state().watch_slot.get();
    ASSERT_TRUE(slot);
    EXPECT_TRUE(run_until([&] {
        std::lock_guard lock(slot->mutex);
        return slot->watcher != nullptr;
    }));

    // The content mixes non-ASCII text, quotes, a CRLF and no final newline, so any change to line
    // endings or encoding would make the file differ byte for byte.
    std::string const content = "# Hello\n\ncafé ✓ — \"quoted\"\r\nlast line without newline";
    auto created = invoke(main_view(), "note_create", "{ args: { dir: 'Inbox', stem: 'First', content: " + Json(content).dump() + " } }");
    ASSERT_TRUE(created.contains("ok")) << created;
    EXPECT_EQ(qm::test::read_file(app_folder() + "/Notes/Inbox/First.md"), content);
}

void write_png(std::string const& path)
{
    // A 3x2 RGBA picture, so a successful load reports a natural width of 3 ("load 3").
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
}

TEST_F(App, PicturesOfTheWorkspaceLoadAndNothingElseDoes)
{
    auto notes = app_folder() + "/Notes";
    write_png(notes + "/Trips/assets/map.png");
    qm::test::write_file(notes + "/Trips/plan.md", "# Plan\n");
    // outside.png lies outside the library, and escape.png is a link inside the library that leads
    // to it.
    write_png(*home / "outside.png");
    std::filesystem::create_symlink(*home / "outside.png", notes + "/Trips/assets/escape.png");

    // Encoded and plain slashes both reach map.png. A note file, a link leading out of the library
    // and an encoded ".." path all end in "error".
    EXPECT_EQ(image_outcome("qmimg://localhost/Trips%2Fassets%2Fmap.png"), "load 3");
    EXPECT_EQ(image_outcome("qmimg://localhost/Trips/assets/map.png"), "load 3");
    EXPECT_EQ(image_outcome("qmimg://localhost/Trips%2Fplan.md"), "error");
    EXPECT_EQ(image_outcome("qmimg://localhost/Trips%2Fassets%2Fescape.png"), "error");
    EXPECT_EQ(image_outcome("qmimg://localhost/Trips%2F%2e%2e%2F..%2Foutside.png"), "error");
}

TEST_F(App, PagesStayOnTheApplicationsOrigin)
{
    struct Seen {
        std::vector<std::string> uris;
    } seen;
    // The emission hook sees decide-policy on every web view. values[0] is the view, values[1] the
    // decision and values[2] its type. Returning TRUE keeps the hook installed until it is removed
    // below.
    guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    gulong hook = g_signal_add_emission_hook(signal, 0,
        +[](GSignalInvocationHint*, guint count, GValue const* values, gpointer data) -> gboolean {
            if (count >= 3 && g_value_get_enum(&values[2]) == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
                auto* request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(decision));
                static_cast<Seen*>(data)->uris.push_back(webkit_uri_request_get_uri(request));
            }
            return TRUE;
        },
        &seen, nullptr);
    // The page is asked to go to an outside address. The hook records the request, and the page
    // must still be on its own index afterwards.
    js(main_view(), "location.href = 'https://example.com/'; return 'asked';");
    ASSERT_TRUE(run_until([&] { return !seen.uris.empty(); }));
    g_signal_remove_emission_hook(signal, hook);
    EXPECT_EQ(seen.uris.front(), "https://example.com/");
    EXPECT_EQ(js(main_view(), "return location.href;"), "qmapp://localhost/index.html");
    // window.open returns null, so no new page or window opens.
    EXPECT_EQ(js(main_view(), "return String(window.open('qmapp://localhost/index.html'));"), "null");
}

TEST_F(App, ClosingTheMainWindowHidesItAndReopeningShowsIt)
{
    // A close-request listener counts calls in `closeAsked`, so the test can see that the page was
    // told about the close.
    ASSERT_EQ(js(main_view(), "window.closeAsked = 0; await window.__QM_BRIDGE__.onCloseRequested(() => { window.closeAsked += 1; }); return 'ready';"), "ready");
    ASSERT_TRUE(run_until([] { return visible("main"); }));
    // Closing the main window hides it but keeps its web view, and the page hears the request
    // exactly once.
    gtk_window_close(program->web_views().window("main"));
    ASSERT_TRUE(run_until([] { return !visible("main"); }));
    EXPECT_TRUE(program->web_views().view("main"));
    EXPECT_TRUE(run_until([] { return js(main_view(), "return String(window.closeAsked);") == "1"; }));

    // Activating the application shows the same main window again.
    g_application_activate(G_APPLICATION(application));
    EXPECT_TRUE(run_until([] { return visible("main"); }));
}

TEST_F(App, TheShortcutTogglesTheCapturePanelWhereThePointerIs)
{
    auto* panel = program->web_views().window("capture");
    ASSERT_TRUE(panel);
    EXPECT_FALSE(visible("capture"));
    EXPECT_FALSE(gtk_window_get_decorated(panel));
    EXPECT_FALSE(gtk_window_get_resizable(panel));
    // The panel is an undecorated, fixed-size utility window kept out of the taskbar and pager.
    EXPECT_EQ(gtk_window_get_type_hint(panel), GDK_WINDOW_TYPE_HINT_UTILITY);
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(panel));
    EXPECT_TRUE(gtk_window_get_skip_pager_hint(panel));

    // A panel that loses the keyboard closes itself, so the presses below are
    // made only while it holds it: on a loaded machine the window manager may
    // hand the main window, presented by an earlier test, its focus late.
    auto* main_window = program->web_views().window("main");
    ASSERT_TRUE(run_until([&] { return gtk_window_is_active(main_window); }));
    // The listener must be in place before the shortcut, or the first capture-shown event would go
    // unheard.
    ASSERT_EQ(js(capture_view(), "window.shown = 0; await window.__QM_BRIDGE__.listen('capture-shown', () => { window.shown += 1; }); return 'ready';"), "ready");
    // The second argument marks a key press. A press toggles the panel, while a release (false)
    // changes nothing, as the later calls show.
    on_capture_shortcut(program->app(), true);
    ASSERT_TRUE(run_until([&] { return visible("capture") && gtk_window_is_active(panel); }));
    EXPECT_TRUE(run_until([] { return js(capture_view(), "return String(window.shown);") == "1"; }));
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(panel, &width, &height);
    // The width is fixed at 560, while the height follows the page's card within 64 to 400.
    EXPECT_EQ(width, 560);
    // As high as its page's card (capture_resize), within the panel's limits.
    EXPECT_GE(height, 64);
    EXPECT_LE(height, 400);
    auto area = program->web_views().pointer_work_area();
    ASSERT_TRUE(area);
    // The expected origin comes from the work area under the pointer and the panel's actual size.
    // It is polled because the window manager places the window some time after it is mapped.
    auto expected = capture_origin(*area, Size { 560, height });
    EXPECT_TRUE(run_until([&] {
        gint x = 0;
        gint y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(panel)), &x, &y);
        return x == expected.x && y == expected.y;
    })) << expected.x << "," << expected.y;

    // The capture page's capability does not reach the main window.
    auto hide = js(capture_view(), "try { await window.__QM_BRIDGE__.hide(); return 'hidden'; } catch (e) { return typeof e; }");
    EXPECT_EQ(hide, "string");
    EXPECT_TRUE(visible("main"));

    on_capture_shortcut(program->app(), false); // a release does nothing
    ASSERT_TRUE(visible("capture") && gtk_window_is_active(panel));
    on_capture_shortcut(program->app(), true);
    EXPECT_TRUE(run_until([] { return !visible("capture"); }));
}

TEST_F(App, TheMainPagesWindowCommands)
{
    // The version string the page receives from the host.
    EXPECT_EQ(js(main_view(), "return await window.__QM_BRIDGE__.appVersion();"), "0.7.0");
    EXPECT_EQ(js(main_view(), "await window.__QM_BRIDGE__.setTheme('dark'); return 'set';"), "set");
    gboolean dark = FALSE;
    // The prefer-dark setting on the default GtkSettings is read back after setTheme('dark').
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_TRUE(dark);
    EXPECT_EQ(js(main_view(), "await window.__QM_BRIDGE__.setTheme(null); return 'set';"), "set");
    // No button is down: the drag is refused, as a plain string.
    EXPECT_EQ(js(main_view(), "try { await window.__QM_BRIDGE__.startDragging(); return 'dragging'; } catch (e) { return typeof e; }"), "string");
}


// ---------------------------------------------------------------- desktop integration

TEST_F(App, TheLoginItemIsAnAutostartEntryRunningTheRecordedProgram)
{
    // The autostart entry lives under the temporary home's config folder, named after the
    // application id.
    auto entry = *home / ".config/autostart/app.quillmere.desktop";
    auto on = invoke(main_view(), "login_item_set", "{ args: { enabled: true } }");
    EXPECT_EQ(on, (Json { { "ok", { { "enabled", true } } } }));
    ASSERT_TRUE(std::filesystem::exists(entry));
    g_autoptr(GKeyFile) file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr));
    g_autofree gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    // Exec holds the recorded program path wrapped in double quotes.
    EXPECT_EQ(std::string(exec ? exec : ""), "\"" + program_path() + "\"");
    EXPECT_EQ(invoke(main_view(), "login_item_get", "{}"), (Json { { "ok", { { "enabled", true } } } }));
    EXPECT_EQ(invoke(main_view(), "login_item_set", "{ args: { enabled: false } }"), (Json { { "ok", { { "enabled", false } } } }));
    // Turning the item off removes the entry file altogether.
    EXPECT_FALSE(std::filesystem::exists(entry));
}

// What another program reads from the clipboard in this flavour, read while
// this thread keeps the loop turning (the clipboard's owner is this process).
std::string clipboard_as(std::string const& target)
{
    // xclip runs on another thread because the clipboard's owner is this process, which can only
    // answer while its main loop turns. Reading on this thread would wait for an answer that never
    // comes. Output is read in 64 KiB chunks until end of file.
    auto reading = std::async(std::launch::async, [target] {
        std::string out;
        auto command = "xclip -o -selection clipboard -t " + target;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[65536];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    });
    // wait_for(0s) only checks readiness, so each poll returns at once and the loop keeps serving
    // the clipboard.
    EXPECT_TRUE(run_until([&] { return reading.wait_for(0s) == std::future_status::ready; }));
    return reading.get();
}

TEST_F(App, ACopiedNoteCarriesItsPicturesAndItsText)
{
    write_png(app_folder() + "/Notes/Trips/assets/a.png");
    // data-qm-src is relative to baseDir "Trips", so it names Notes/Trips/assets/a.png. The
    // offered HTML must inline that file as a PNG data address, keep alt and drop data-qm-src.
    std::string const html = R"(<p>Trip</p><img data-qm-src="assets/a.png" alt="A">)";
    // A UTF-8 check mark, a newline and a tab, which must come back unchanged as UTF8_STRING.
    std::string const text = "Trip \xE2\x9C\x93\n\tsecond line";
    auto copied = invoke(main_view(), "clipboard_write_html",
        "{ args: { html: " + Json(html).dump() + ", text: " + Json(text).dump() + ", baseDir: 'Trips' } }");
    ASSERT_EQ(copied, (Json { { "ok", nullptr } }));
    auto offered = clipboard_as("text/html");
    EXPECT_THAT(offered, ::testing::HasSubstr(R"(<img src="data:image/png;base64,)"));
    EXPECT_THAT(offered, ::testing::HasSubstr(R"( alt="A">)"));
    EXPECT_THAT(offered, ::testing::Not(::testing::HasSubstr("data-qm-src")));
    EXPECT_EQ(clipboard_as("UTF8_STRING"), text);
}

TEST_F(App, ALinkOpensWithTheDesktopsHandlerForItsScheme)
{
    auto opened = *home / "opened-url";
    // The scheme is given in capitals, and the handler set up in main must receive the URL exactly
    // as passed.
    auto answer = invoke(main_view(), "open_link", "{ url: 'HTTPS://Example.test/A?b=C' }");
    EXPECT_EQ(answer, (Json { { "ok", nullptr } }));
    EXPECT_TRUE(run_until([&] { return std::filesystem::exists(opened) && !qm::test::read_file(opened).empty(); }));
    EXPECT_EQ(qm::test::read_file(opened), "HTTPS://Example.test/A?b=C");
    // A file: link is refused with a message that names it.
    EXPECT_EQ(invoke(main_view(), "open_link", "{ url: 'file:///etc/passwd' }"), (Json { { "err", "not a web or mail link: file:///etc/passwd" } }));
}

TEST_F(App, TheNoticesAreShownByTheFileManagerOnTheSessionBus)
{
    // Owns the file manager's name on the session bus and records every URI it is asked to show.
    qm::test::FileManagerStandIn file_manager;
    ASSERT_TRUE(file_manager.owned());

    auto answer = invoke(main_view(), "reveal_notices", "{}");
    EXPECT_EQ(answer, (Json { { "ok", nullptr } }));
    ASSERT_TRUE(run_until([&] { return !file_manager.shown().empty(); }));
    // The expected URI is built from the canonical path, matching the form the file manager is
    // expected to receive.
    g_autofree gchar* uri = g_filename_to_uri(std::filesystem::canonical(notices_path()).c_str(), nullptr, nullptr);
    EXPECT_EQ(file_manager.shown(), std::vector<std::string> { uri });
}

TEST_F(App, TheFamilyRecordStartsTodayAndADismissalIsKept)
{
    // Startup has written firstSeen as today's date in UTC and nothing else.
    auto state = Json::parse(qm::test::read_file(family_folder() + "/state.json"));
    EXPECT_EQ(state, (Json { { "firstSeen", date_of_day(today_utc()) } }));
    // On the first day support is configured but not due.
    EXPECT_EQ(invoke(main_view(), "support_status", "{}"), (Json { { "ok", { { "configured", true }, { "due", false } } } }));
    // Dismissing answers with the same status and stores supportDismissed in the record.
    EXPECT_EQ(invoke(main_view(), "support_dismiss", "{}"), (Json { { "ok", { { "configured", true }, { "due", false } } } }));
    state = Json::parse(qm::test::read_file(family_folder() + "/state.json"));
    EXPECT_EQ(state, (Json { { "firstSeen", date_of_day(today_utc()) }, { "supportDismissed", true } }));
}

}
}

// Runs gtest's flag parsing first, then prepares the temporary home and environment, and only then
// starts GTK, so GTK reads only the prepared home.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A fresh home before GTK reads anything from it.
    qm::app::test::home = new qm::test::TempDir;
    auto const& home = qm::app::test::home->path();
    qm::test::use_home(home);
    // No system autostart entries, and the notices beside the test's program.
    ::setenv("XDG_CONFIG_DIRS", (home + "/xdg").c_str(), 1);
    // The program file and notices must exist before the program starts.
    qm::test::write_file(qm::app::test::program_path(), "");
    qm::test::write_file(qm::app::test::notices_path(), "# Third-party notices\n");
    // The https handler: a script that writes the URL it was given.
    auto script = home + "/bin/open-url";
    // The handler writes to a .part file and renames it when done, so the test, which waits for a
    // non-empty opened-url, never reads a half-written one.
    qm::test::write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/opened-url.part\" && mv \"$HOME/opened-url.part\" \"$HOME/opened-url\"\n");
    // owner_all includes execute, so the desktop entry can run the script.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A desktop entry for the script that handles https, made the default for that scheme in the
    // home's mimeapps.list.
    qm::test::write_file(home + "/.local/share/applications/qm-test-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script + " %u\nMimeType=x-scheme-handler/https;\n");
    qm::test::write_file(home + "/.config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=qm-test-browser.desktop\n");
    // Only the X11 backend is allowed, which xclip and the window checks rely on.
    gdk_set_allowed_backends("x11");
    // gtk_init_check fails when there is no display, and the run ends with a hint instead of
    // crashing.
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("display tests: no display; run them through tools/with-display.sh\n", stderr);
        return 1;
    }
    int status = RUN_ALL_TESTS();
    delete qm::app::test::home;
    // _exit skips exit handlers and static destructors and does not flush stdio, so stderr is
    // flushed by hand just before it.
    std::fflush(stderr);
    ::_exit(status);
}
