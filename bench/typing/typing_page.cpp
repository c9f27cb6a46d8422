/*
 * Injects a script into a web view's top frame that waits for a note's marker text, puts the caret
 * at the end of the last block and waits for steady frames, then links that page to the benchmark
 * over standard input and output. The script posts strings through the "qmtyping" handler, and
 * on_message prints each one. On the first "ready", on_message presents the window, focuses the
 * view, prints its X window id and only then starts reading commands from standard input.
 * on_command turns each line into a call on window.__qmTyping or a memory reading, whose answers
 * come back as posted messages or printed lines. g_view is shared by every callback and is set by
 * serve_typing_page, which must run first.
 */
#include "typing_page.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "support/locations.hpp"

namespace qm::bench {

namespace {

// `shown` once the page shows the note's last line; `ready` then puts the caret at the
// end of the last block and reports once 30 frames in a row came within 40 ms of each other.
constexpr char const* k_script = R"JS(
(() => {
  if (window.top !== window || window.__qmTyping) return;
  const selector = @SELECTOR@, marker = @MARKER@;
  const send = (message) => window.webkit.messageHandlers.qmtyping.postMessage(message);
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const holder = () => document.querySelector(selector);
  // Where a key's time goes in the page: from its keydown to the end of the
  // work it set off (a zero timeout after it), to the start of its frame, and to
  // the end of that frame's styling, layout and painting (a zero timeout queued
  // from the frame runs once it is done).
  const keys = [];
  document.addEventListener("keydown", () => {
    const key = { start: performance.now(), work: -1, frame: -1, drawn: -1 };
    keys.push(key);
    setTimeout(() => { key.work = performance.now() - key.start; });
    requestAnimationFrame(() => {
      key.frame = performance.now() - key.start;
      setTimeout(() => { key.drawn = performance.now() - key.start; });
    });
  }, true);
  window.__qmTyping = {
    holds: (text) => send("holds " + (holder().textContent.replace(/\u00a0/g, " ").includes(text) ? 1 : 0)),
    keys: () => send("keys " + keys.splice(0).map((key) => [key.work, key.frame, key.drawn].map((ms) => ms.toFixed(2)).join(" ")).join(" ")),
  };
  (async () => {
    // The last block is read alone: a whole long note's text built every frame would slow what it waits for.
    // A note too large to open on its own waits for "Open anyway": pressed as a person would.
    while (!(holder()?.lastElementChild ?? holder())?.textContent.includes(marker)) {
      document.querySelector(".qm-large button")?.click();
      await frame();
    }
    send("shown");
    const block = holder().lastElementChild ?? holder();
    holder().focus();
    const range = document.createRange();
    range.selectNodeContents(block);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    block.scrollIntoView({ block: "center" });
    let calm = 0, last = performance.now();
    while (calm < 30) {
      await frame();
      const now = performance.now();
      calm = now - last < 40 ? calm + 1 : 0;
      last = now;
    }
    send("ready");
  })();
})();
)JS";

// The one view that every callback here works on, set by serve_typing_page, so a process serves
// one typing page.
WebKitWebView* g_view = nullptr;

// Quotes text as a JavaScript double-quoted literal by escaping double quotes, backslashes and
// newlines; for example a"b becomes "a\"b". Other characters pass through unchanged.
std::string js_string(std::string const& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Replaces only the first occurrence of from; each placeholder appears once in k_script.
std::string replaced(std::string text, std::string const& from, std::string const& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Every answer to the benchmark is one line; the flush makes it visible at once even when standard
// output is a pipe and would otherwise be buffered.
void say(std::string const& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Yields an empty string when the file cannot be opened, such as a child that exited between
// listing and reading.
std::string read_text(std::string const& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The largest web process among this process's children, in MB: the window's
// page (the program's other windows hold no note).
double web_process_mb()
{
    long largest = 0;
    std::string self = std::to_string(::getpid());
    // The kernel's list of child pids for this process's main thread, read one
    // whitespace-separated pid at a time.
    std::ifstream children("/proc/" + self + "/task/" + self + "/children");
    for (std::string pid; children >> pid;) {
        auto status = read_text("/proc/" + pid + "/status");
        // The kernel cuts process names in status to 15 characters, so the web process name
        // appears in this shortened form.
        if (status.find("Name:\tWebKitWebProces") == std::string::npos)
            continue;
        if (auto rss = status.find("VmRSS:"); rss != std::string::npos)
            largest = std::max(largest, std::strtol(status.c_str() + rss + 6, nullptr, 10));
    }
    // VmRSS is in kB; strtol skips the blanks after the label, and dividing by 1024 gives MB, for
    // example 524288 kB becomes 512.0.
    return static_cast<double>(largest) / 1024.0;
}

// Emission hook on every web context's initialize-web-extensions signal: it points the context at
// the collector's extension directory before its web processes start. The path is computed once,
// and returning TRUE keeps the hook for later contexts.
gboolean on_initialize_web_extensions(GSignalInvocationHint*, guint, GValue const* values, gpointer)
{
    static auto const collector = qm::test::binary_path("bench/library-open/web-extensions");
    webkit_web_context_set_web_extensions_directory(WEBKIT_WEB_CONTEXT(g_value_get_object(&values[0])), collector.c_str());
    return TRUE;
}

// Carries one memory reading across the two asynchronous steps of read_memory: web is the resident
// MB before collection, and heap is the page's reported total.
struct Reading {
    double web = 0;
    double heap = 0;
};

// JavaScriptCore hands freed pages back a while after a collection.
void read_memory()
{
    // Allocated on the heap because it must outlive this call; the final timeout callback deletes
    // it after printing.
    auto* reading = new Reading { web_process_mb(), 0 };
    // Asks the page's extension for a collection, and its reply carries two doubles that are
    // summed into heap. A failed send or a page without the collector ends the process with status
    // 1 instead of leaving the benchmark waiting.
    webkit_web_view_send_message_to_page(g_view, webkit_user_message_new("qm-probe-collect", nullptr), nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* reading = static_cast<Reading*>(data);
            GError* error = nullptr;
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (!reply) {
                std::fprintf(stderr, "typing page: no collection in the page: %s\n", error ? error->message : "?");
                ::_exit(1);
            }
            double objects = 0, outside = 0;
            g_variant_get(webkit_user_message_get_parameters(reply), "(dd)", &objects, &outside);
            g_object_unref(reply);
            reading->heap = objects + outside;
            // Resident size is read again two seconds after the collection, so the printed line
            // looks like memory 512.0 480.3 95.2.
            g_timeout_add(2000, [](gpointer data) -> gboolean {
                auto* reading = static_cast<Reading*>(data);
                char line[128];
                std::snprintf(line, sizeof line, "memory %.1f %.1f %.1f", reading->web, web_process_mb(), reading->heap);
                say(line);
                delete reading;
                return G_SOURCE_REMOVE;
            }, reading);
        },
        reading);
}

// Handles one command line from standard input per call and ignores lines other than holds, keys
// and memory. The answers arrive later through on_message or read_memory, not from this function.
gboolean on_command(GIOChannel* channel, GIOCondition, gpointer)
{
    gchar* text = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        // The benchmark is gone: so is this window.
        ::_exit(0);
    }
    std::string line(text, length);
    g_free(text);
    // Strips trailing newlines so that "keys" matches exactly. For holds, everything after the
    // first six characters goes through js_string, so quotes or backslashes in TEXT stay inside
    // the script string.
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line.rfind("holds ", 0) == 0)
        webkit_web_view_evaluate_javascript(g_view, ("window.__qmTyping.holds(" + js_string(line.substr(6)) + ")").c_str(), -1,
            nullptr, nullptr, nullptr, nullptr, nullptr);
    else if (line == "keys")
        webkit_web_view_evaluate_javascript(g_view, "window.__qmTyping.keys()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    else if (line == "memory")
        read_memory();
    return G_SOURCE_CONTINUE;
}

// Prints each string the page posts as a line, except "ready". The script message is answered with
// null at once so the page's postMessage settles.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    char* text = jsc_value_to_string(message);
    std::string said = text ? text : "";
    g_free(text);
    webkit_script_message_reply_return_value(reply, jsc_value_new_null(jsc_value_get_context(message)));
    if (said != "ready") {
        say(said);
        return TRUE;
    }
    // A second "ready", as from a page that loads again, is ignored, so standard input gets only
    // one watch.
    static bool served = false;
    if (served)
        return TRUE;
    served = true;
    // The window is raised and the view focused before "ready XID" is printed, so keys the
    // benchmark sends to that window reach the editor.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(g_view));
    gtk_window_present(GTK_WINDOW(toplevel));
    gtk_widget_grab_focus(GTK_WIDGET(g_view));
    say("ready " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(toplevel))));
    // Commands are read only after ready; end of input or a hangup makes on_command exit the
    // process.
    g_io_add_watch(g_io_channel_unix_new(0), GIOCondition(G_IO_IN | G_IO_HUP), on_command, nullptr);
    return TRUE;
}

}

void load_collector_in_web_processes()
{
    // Referencing the class makes the signal exist for lookup before any web context is created,
    // so the hook applies to every context made afterwards.
    g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT);
    g_signal_add_emission_hook(g_signal_lookup("initialize-web-extensions", WEBKIT_TYPE_WEB_CONTEXT), 0,
        on_initialize_web_extensions, nullptr, nullptr);
}

void serve_typing_page(WebKitWebView* view, std::string const& selector, std::string const& marker)
{
    // Must run before the view loads its page, because the script is injected at document start
    // into the top frame only.
    g_view = view;
    auto* manager = webkit_web_view_get_user_content_manager(view);
    // The reply-capable handler lets on_message answer each post, and the detailed signal name
    // ties on_message to this handler alone.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "qmtyping", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::qmtyping", G_CALLBACK(on_message), nullptr);
    // The selector and marker go in as quoted JavaScript literals, so arbitrary text becomes data
    // in the script, not code.
    auto source = replaced(replaced(k_script, "@SELECTOR@", js_string(selector)), "@MARKER@", js_string(marker));
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}
