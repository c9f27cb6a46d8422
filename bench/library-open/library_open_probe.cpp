// One start of the application on the library in $XDG_CONFIG_HOME, driven as a
// person would: it waits for the first sidebar row, opens the palette and finds
// a body word, types 50 keys into the sidebar filter and clears it, and prints
// one "name value" line per figure (milliseconds, or MB for memory). Keys go
// in as X key events to the main window; a script in the page reports the
// frame at which each effect is drawn.
//   library_open_probe WORD [--start-only]   (on a display; run.sh starts it)
// --start-only ends once the loaded page is quiet, for the baseline library.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench/common/program.hpp"
#include "support/locations.hpp"

namespace {

constexpr guint k_collected_wait_ms = 2000;

// Reports go through a message handler of our own; `arm` waits, frame by
// frame, for what a step should draw, so a figure is the frame that shows it.
constexpr char const* k_driver = R"JS(
(() => {
  if (window.top !== window || window.__qmBench) return;
  const send = (event) => window.webkit.messageHandlers.qmbench.postMessage(event);
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  async function until(test) {
    for (;;) {
      await frame();
      if (test()) return;
    }
  }
  const $ = (selector) => document.querySelector(selector);
  // Where the start's time goes: the page's document begun (the web process is up),
  // the shell drawn (the bundle ran), then the first row (the listing drawn).
  send("page-start");
  // Only traced: the window's focus lists the library again.
  window.addEventListener("focus", () => send("window-focus"));
  until(() => $(".qm-sidebar") !== null).then(() => send("shell-drawn"));
  until(() => $(".qm-sidebar__list [data-row]") !== null).then(() => send("first-row"));
  const field = () => document.getElementById("qm-sidebar-query");
  const steps = {
    // Quiet: 30 frames in a row, none late by more than 40 ms.
    settled: async () => {
      let calm = 0;
      let last = performance.now();
      while (calm < 30) {
        await frame();
        const now = performance.now();
        calm = now - last < 40 ? calm + 1 : 0;
        last = now;
      }
    },
    "filter-open": async () => {
      $("#qm-sidebar-search").click();
      await until(() => document.activeElement === field());
    },
    echo: (expected) => until(() => field()?.value === expected),
    rows: (expected) => until(() => $(".qm-sidebar__list [data-filter]")?.dataset.filter === expected),
    // The whole listing drawn: the newest note, which it alone finds, open and its row current.
    listed: () => until(() => $(".qm-sidebar__list [aria-current='page']") !== null),
    cleared: () => until(() => field() === null && $(".qm-sidebar__list [data-row='folder']") !== null),
    palette: () => until(() => $(".qm-pal__field") !== null && document.activeElement === $(".qm-pal__field")),
    "palette-typed": (expected) => until(() => $(".qm-pal__field")?.value === expected),
    body: (word) => until(() => [...document.querySelectorAll(".qm-pal__snippet")]
      .some((snippet) => snippet.textContent.toLowerCase().includes(word))),
    "palette-closed": () => until(() => $(".qm-pal") === null),
  };
  window.__qmBench = (name, argument) => steps[name](argument).then(() => send(name));
})();
)JS";

long long monotonic_ns()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double ms_since(long long then)
{
    return static_cast<double>(monotonic_ns() - then) / 1e6;
}

std::string read_text(std::string const& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The resident memory of this process's largest web process, in MB: the main
// window's page, as nothing else the program shows holds a library.
double web_process_mb()
{
    long largest = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return -1;
    std::string self = std::to_string(::getpid());
    while (dirent* entry = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        std::string status = read_text(std::string("/proc/") + entry->d_name + "/status");
        if (status.find("Name:\tWebKitWebProces") == std::string::npos)
            continue;
        auto ppid = status.find("PPid:\t");
        if (ppid == std::string::npos || status.compare(ppid + 6, self.size() + 1, self + "\n") != 0)
            continue;
        auto rss = status.find("VmRSS:");
        if (rss != std::string::npos)
            largest = std::max(largest, std::strtol(status.c_str() + rss + 6, nullptr, 10));
    }
    ::closedir(proc);
    return static_cast<double>(largest) / 1024.0;
}

// Traced only: what the host holds now, beside its peak.
double host_resident_mb()
{
    std::string status = read_text("/proc/self/status");
    auto rss = status.find("VmRSS:");
    return rss == std::string::npos ? -1 : static_cast<double>(std::strtol(status.c_str() + rss + 6, nullptr, 10)) / 1024.0;
}

double host_peak_mb()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct Probe {
    WebKitWebView* view = nullptr;
    std::string word;
    bool start_only = false;
    // QM_PROBE_COLLECT=0 leaves the engine to collect on its own, as the first runs did.
    bool collect = true;
    // QM_PROBE_TRACE: each step, command and memory reading on standard error.
    bool trace = false;
    long long started = 0;
    long long sent = 0;
    // What the page still has to report before the next step, and then the step.
    std::map<std::string, std::function<void()>> waiting;
    std::vector<std::function<void()>> plan;
    size_t next = 0;

    void figure(char const* name, double value)
    {
        std::printf("%s %.1f\n", name, value);
        std::fflush(stdout);
    }

    void run_next()
    {
        if (next < plan.size())
            plan[next++]();
    }

    void script(std::string const& text)
    {
        webkit_web_view_evaluate_javascript(view, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // Asks the page to report `step` once drawn; `then` runs on the report.
    void arm(std::string const& step, std::string const& argument, std::function<void()> then)
    {
        waiting[step] = std::move(then);
        std::string quoted;
        for (char c : argument) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        script("window.__qmBench(\"" + step + "\", \"" + quoted + "\")");
    }

    // A key as the X server would hand it to the window: through GTK's own event
    // path to the focused web view, whatever the window manager's focus.
    void key(guint keyval, GdkModifierType modifiers = GdkModifierType(0))
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
        GdkKeymapKey* entries = nullptr;
        gint count = 0;
        guint16 keycode = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &entries, &count) && count > 0)
            keycode = static_cast<guint16>(entries[0].keycode);
        g_free(entries);
        sent = monotonic_ns();
        for (GdkEventType type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(window));
            event->key.send_event = FALSE;
            event->key.time = GDK_CURRENT_TIME;
            event->key.state = modifiers;
            event->key.keyval = keyval;
            event->key.hardware_keycode = keycode;
            gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }

    void report(std::string const& step)
    {
        if (trace)
            std::fprintf(stderr, "probe: %.1f s, %s\n", ms_since(started) / 1000, step.c_str());
        auto found = waiting.find(step);
        if (found == waiting.end())
            return;
        auto then = std::move(found->second);
        waiting.erase(found);
        then();
    }
};

Probe probe;

// The web process's memory as it stands, garbage and all (`name`-mb: what the issue
// measured), then once more after a full collection of the page's objects and a quiet
// page (`name`-collected-mb: what the page keeps). JavaScriptCore gives freed memory
// back only after a while, so the second reading waits for that too. Between the two,
// `name`-js-heap-mb: what the page's live objects take by the engine's own account.
void read_memory(std::string const& name, std::function<void()> then)
{
    probe.figure((name + "-mb").c_str(), web_process_mb());
    if (!probe.collect) {
        then();
        return;
    }
    using Reading = std::pair<std::string, std::function<void()>>;
    webkit_web_view_send_message_to_page(probe.view, webkit_user_message_new("qm-probe-collect", nullptr), nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* reading = static_cast<Reading*>(data);
            GError* error = nullptr;
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (!reply) {
                std::fprintf(stderr, "library_open_probe: no collection in the page: %s\n", error ? error->message : "?");
                ::_exit(1);
            }
            double objects = 0, outside = 0;
            g_variant_get(webkit_user_message_get_parameters(reply), "(dd)", &objects, &outside);
            g_object_unref(reply);
            probe.figure((reading->first + "-js-heap-mb").c_str(), objects + outside);
            probe.arm("settled", "", [reading] {
                g_timeout_add(k_collected_wait_ms, [](gpointer data) -> gboolean {
                    auto* reading = static_cast<Reading*>(data);
                    probe.figure((reading->first + "-collected-mb").c_str(), web_process_mb());
                    auto next = std::move(reading->second);
                    delete reading;
                    next();
                    return G_SOURCE_REMOVE;
                }, reading);
            });
        },
        new Reading(name, std::move(then)));
}

// Traced: each command the page sends the host, with its time.
gboolean on_page_message(GSignalInvocationHint*, guint, GValue const* values, gpointer)
{
    auto* message = static_cast<JSCValue*>(g_value_get_object(&values[1]));
    char* json = message ? jsc_value_to_json(message, 0) : nullptr;
    std::string text = json ? json : "";
    g_free(json);
    if (text.find("qmbench") == std::string::npos)
        std::fprintf(stderr, "probe: %.1f s, page asks %.120s\n", ms_since(probe.started) / 1000, text.c_str());
    return TRUE;
}

// Every web context the program makes loads the probe's collector.
gboolean on_initialize_web_extensions(GSignalInvocationHint*, guint, GValue const* values, gpointer)
{
    static auto const collector = qm::test::binary_path("bench/library-open/web-extensions");
    webkit_web_context_set_web_extensions_directory(WEBKIT_WEB_CONTEXT(g_value_get_object(&values[0])), collector.c_str());
    return TRUE;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    char* text = jsc_value_to_string(message);
    std::string step = text ? text : "";
    g_free(text);
    webkit_script_message_reply_return_value(reply, jsc_value_new_null(jsc_value_get_context(message)));
    probe.report(step);
    return TRUE;
}

guint keyval_of(char c)
{
    return c == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(static_cast<guint32>(c));
}

// The 50 filter keys and the query after each: words typed and taken back to
// their first letter, so the query is never empty on the way.
std::vector<std::pair<guint, std::string>> filter_keys()
{
    std::vector<std::pair<guint, std::string>> keys;
    std::string query;
    for (std::string word : { "meeting 1", "plan", "journal 2", "budget", "review 3", "garden", "letter", "draft" }) {
        for (char c : word) {
            query += c;
            keys.emplace_back(keyval_of(c), query);
            if (keys.size() == 50)
                return keys;
        }
        while (query.size() > 1) {
            query.pop_back();
            keys.emplace_back(GDK_KEY_BackSpace, query);
            if (keys.size() == 50)
                return keys;
        }
    }
    return keys;
}

void build_plan()
{
    auto& p = probe;
    // Start: the page begun, the shell drawn, the first row, then a quiet page.
    p.waiting["page-start"] = [] { probe.figure("page-start-ms", ms_since(probe.started)); };
    p.waiting["shell-drawn"] = [] { probe.figure("shell-drawn-ms", ms_since(probe.started)); };
    p.waiting["first-row"] = [] {
        probe.figure("first-row-ms", ms_since(probe.started));
        // The first row may come from the listing's first part: loaded is once the whole is drawn.
        probe.arm("listed", "", [] {
            probe.figure("listed-ms", ms_since(probe.started));
            probe.arm("settled", "", [] {
                // Before the palette and the filter: what the start alone asked of the host.
                probe.figure("host-peak-loaded-mb", host_peak_mb());
                read_memory("web-loaded", [] {
                    if (probe.start_only)
                        ::_exit(0);
                    probe.run_next();
                });
            });
        });
    };
    // The keys are sent to the main window itself; the page's focus is its own.
    p.plan.push_back([] {
        auto* toplevel = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(probe.view)));
        gtk_window_present(toplevel);
        gtk_widget_grab_focus(GTK_WIDGET(probe.view));
        g_timeout_add(200, [](gpointer) -> gboolean {
            probe.run_next();
            return G_SOURCE_REMOVE;
        }, nullptr);
    });
    // Ctrl+K and a word only note bodies hold, five times.
    for (int round = 0; round < 5; ++round) {
        p.plan.push_back([] {
            probe.arm("palette", "", [] {
                probe.figure("palette-ms", ms_since(probe.sent));
                probe.run_next();
            });
            probe.key(GDK_KEY_k, GDK_CONTROL_MASK);
        });
        p.plan.push_back([] {
            probe.arm("palette-typed", probe.word, [] {
                probe.arm("body", probe.word, [] {
                    probe.figure("body-word-ms", ms_since(probe.sent));
                    probe.arm("palette-closed", "", [] {
                        probe.arm("settled", "", [] {
                            if (probe.trace)
                                std::fprintf(stderr, "probe: web process after a palette round %.1f MB\n", web_process_mb());
                            probe.run_next();
                        });
                    });
                    probe.key(GDK_KEY_Escape);
                });
            });
            for (char c : probe.word)
                probe.key(keyval_of(c));
        });
    }
    // The sidebar filter: 50 keys, each to its echo and its rows.
    p.plan.push_back([] {
        probe.arm("filter-open", "", [] {
            // What the palette rounds left, told apart from what the keys leave.
            probe.arm("settled", "", [] { read_memory("web-before-keys", [] { probe.run_next(); }); });
        });
    });
    for (auto const& [keyval, query] : filter_keys()) {
        p.plan.push_back([keyval = keyval, query = query] {
            auto drawn = std::make_shared<int>(0);
            auto done = [drawn] {
                if (++*drawn == 2)
                    probe.run_next();
            };
            probe.arm("echo", query, [done] {
                probe.figure("filter-echo-ms", ms_since(probe.sent));
                done();
            });
            probe.arm("rows", query, [done] {
                probe.figure("filter-rows-ms", ms_since(probe.sent));
                done();
            });
            probe.key(keyval);
        });
    }
    // Cleared, quiet, and a moment for what the keys left to be collected.
    p.plan.push_back([] {
        probe.arm("cleared", "", [] {
            probe.arm("settled", "", [] {
                g_timeout_add(3000, [](gpointer) -> gboolean {
                    probe.figure("host-peak-mb", host_peak_mb());
                    read_memory("web-after-keys", [] { ::_exit(0); });
                    return G_SOURCE_REMOVE;
                }, nullptr);
            });
        });
        probe.key(GDK_KEY_Escape);
    });
}

}

int main(int argc, char** argv)
{
    probe.started = monotonic_ns();
    if (argc < 2) {
        std::fputs("usage: library_open_probe WORD [--start-only]\n", stderr);
        return 2;
    }
    probe.word = argv[1];
    probe.start_only = argc > 2 && std::strcmp(argv[2], "--start-only") == 0;
    char const* collect = std::getenv("QM_PROBE_COLLECT");
    probe.collect = !(collect && std::strcmp(collect, "0") == 0);
    probe.trace = std::getenv("QM_PROBE_TRACE") != nullptr;
    if (probe.trace) {
        g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);
        g_signal_add_emission_hook(g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER), 0,
            on_page_message, nullptr, nullptr);
    }
    if (probe.collect) {
        g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT);
        g_signal_add_emission_hook(g_signal_lookup("initialize-web-extensions", WEBKIT_TYPE_WEB_CONTEXT), 0,
            on_initialize_web_extensions, nullptr, nullptr);
    }
    gdk_set_allowed_backends("x11");
    auto* program = qm::bench::assembled_program("app.quillmere.desktop.probe");
    if (!program)
        return 1;
    probe.view = program->web_views().view("main");
    auto* manager = webkit_web_view_get_user_content_manager(probe.view);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "qmbench", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::qmbench", G_CALLBACK(on_message), nullptr);
    auto* script = webkit_user_script_new(k_driver, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    build_plan();
    if (probe.trace)
        g_timeout_add(500, [](gpointer) -> gboolean {
            std::fprintf(stderr, "probe: %.1f s, web process %.1f MB, host %.1f MB (peak %.1f)\n", ms_since(probe.started) / 1000,
                web_process_mb(), host_resident_mb(), host_peak_mb());
            return G_SOURCE_CONTINUE;
        }, nullptr);
    // A run that stalls ends with what it measured so far.
    g_timeout_add_seconds(300, [](gpointer) -> gboolean {
        std::fputs("library_open_probe: timed out\n", stderr);
        ::_exit(1);
    }, nullptr);
    program->run();
    return 1;
}
