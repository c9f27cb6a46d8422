// Key to glyph: the program (typing_ours) against a bare WebKitGTK page holding
// the same text and against the editor library alone holding it (both typing_peer),
// in one run, on a display with a window manager (run.sh brings one up):
//   typing_bench LIBRARY   (LIBRARY: a folder of notes for the 10,000-note case)
// Each key goes in through XTest; its figure runs from just before the key to
// the first X Damage event of the window after it, which under Xvfb (no
// compositor) is the window's first drawing after the key: the frame with
// the glyph. See README.md beside this file.

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int k_timed_keys = 200;
constexpr int k_memory_keys = 1000;
constexpr unsigned k_seed = 20261213;
constexpr int k_width = 1120;
constexpr int k_height = 720;
// The page's text is all there once it shows its last line.
constexpr char const* k_marker = "The last line of this note.";
constexpr char const* k_note_name = "Typing.md";
// A window counts as quiet after this long without drawing.
constexpr auto k_quiet = std::chrono::milliseconds(120);
// Far above what a key takes on a loaded machine: a key not drawn by then is a fault.
constexpr auto k_key_limit = std::chrono::seconds(30);
constexpr auto k_ready_limit = std::chrono::seconds(600);

[[noreturn]] void stop(std::string const& why)
{
    std::fprintf(stderr, "typing_bench: %s\n", why.c_str());
    std::exit(1);
}

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Paragraphs of plain words under a title and a heading every tenth paragraph,
// about `bytes` long; the last paragraph is the marker.
std::string make_note(size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    static std::vector<std::string> const words = { "river", "office", "quiet", "morning", "letters", "garden", "station",
        "fields", "window", "first", "offered", "coffee", "harbour", "notes", "evening", "winter", "the", "and", "of", "a" };
    std::string note = "# Typing\n\n";
    for (int paragraph = 1; note.size() < bytes; ++paragraph) {
        if (paragraph % 10 == 0)
            note += fmt::format("## Part {}\n\n", paragraph / 10);
        int count = 30 + static_cast<int>(random() % 50);
        std::string text;
        for (int w = 0; w < count; ++w)
            text += (w ? " " : "") + words[random() % words.size()];
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        note += text + ".\n\n";
    }
    return note + k_marker + "\n";
}

std::string escaped(std::string const& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// The same text as the peer's page: one element a block, in one contenteditable.
std::string peer_html(std::string const& note)
{
    std::string body;
    size_t at = 0;
    while (at < note.size()) {
        auto end = note.find("\n\n", at);
        auto block = note.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? note.size() : end + 2;
        while (!block.empty() && block.back() == '\n')
            block.pop_back();
        if (block.rfind("## ", 0) == 0)
            body += "<h2>" + escaped(block.substr(3)) + "</h2>\n";
        else if (block.rfind("# ", 0) == 0)
            body += "<h1>" + escaped(block.substr(2)) + "</h1>\n";
        else if (!block.empty())
            body += "<p>" + escaped(block) + "</p>\n";
    }
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>typing peer</title>"
           "<style>body { font: 16px/1.6 sans-serif; max-width: 46em; margin: 2em auto; }</style></head>\n"
           "<body><div id=\"text\" contenteditable=\"true\">\n"
        + body + "</div></body></html>\n";
}

// The floor: the same editor library, schema and text in a bare page (bare-editor.ts,
// which run.sh bundles into `script`), the note handed over as a JSON string.
std::string editor_html(std::string const& note, fs::path const& script)
{
    auto json = nlohmann::json(note).dump();
    // "</" would end the element early; "<\/" is the same JSON string.
    for (size_t at = 0; (at = json.find("</", at)) != std::string::npos; at += 3)
        json.replace(at, 2, "<\\/");
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>typing editor</title>"
           "<style>body { font: 16px/1.6 sans-serif; max-width: 46em; margin: 2em auto; }"
           " .ProseMirror { white-space: pre-wrap; outline: none; }</style></head>\n"
           "<body><div id=\"text\"></div>\n<script type=\"application/json\" id=\"note\">"
        + json + "</script>\n<script src=\"file://" + script.string() + "\"></script></body></html>\n";
}

// The keys typed: words and spaces, the same for every window.
std::string typed_text(size_t keys)
{
    static std::string const words = "the quiet harbour offered coffee and letters each morning ";
    std::string text;
    while (text.size() < keys)
        text += words;
    return text.substr(0, keys);
}

double load_average()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// A window of the benchmark's own: a child process with its standard input and output.
struct Window {
    pid_t pid = -1;
    int to = -1;
    int from = -1;
    std::string pending;

    void say(std::string const& line)
    {
        std::string text = line + "\n";
        if (::write(to, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            stop("a window stopped listening");
    }

    // The next line it prints, or none once `limit` passed.
    std::optional<std::string> line(Clock::duration limit)
    {
        auto deadline = Clock::now() + limit;
        for (;;) {
            if (auto end = pending.find('\n'); end != std::string::npos) {
                auto text = pending.substr(0, end);
                pending.erase(0, end + 1);
                return text;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd ready { from, POLLIN, 0 };
            if (::poll(&ready, 1, static_cast<int>(left)) <= 0)
                continue;
            char buffer[4096];
            auto n = ::read(from, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            pending.append(buffer, static_cast<size_t>(n));
        }
    }

    // The line that starts with `word`, skipping others.
    std::string answer(std::string const& word, Clock::duration limit)
    {
        for (;;) {
            auto text = line(limit);
            if (!text)
                stop("no \"" + word + "\" from a window in time");
            if (text->rfind(word, 0) == 0)
                return *text;
        }
    }

    // SIGTERM, as a person's quit would be (the program saves), then SIGKILL.
    void close()
    {
        ::close(to);
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            ::usleep(50000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(from);
    }
};

Window start(std::vector<std::string> const& argv, fs::path const& home)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        stop("no pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        for (int fd : { in[0], in[1], out[0], out[1] })
            ::close(fd);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        std::vector<char*> args;
        for (auto const& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::perror("typing_bench: exec");
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    return { pid, in[1], out[0], {} };
}

// The X side: keys through XTest, drawing seen through Damage.
class XServer {
public:
    using Window_t = ::Window;

    XServer()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            stop("no display; run it through bench/typing/run.sh");
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &event, &error, &major, &minor))
            stop("the X server has no XTest");
        if (!XDamageQueryExtension(m_display, &m_damage_event, &error))
            stop("the X server has no Damage");
        XDamageQueryVersion(m_display, &major, &minor);
    }

    void watch(Window_t window)
    {
        m_window = window;
        m_damage = XDamageCreate(m_display, window, XDamageReportRawRectangles);
        XSync(m_display, False);
    }

    void unwatch()
    {
        XDamageDestroy(m_display, m_damage);
        XSync(m_display, False);
        drain();
    }

    // The window manager gives the window the keyboard when it is presented; a
    // key sent before that would go elsewhere.
    void take_keyboard()
    {
        auto deadline = Clock::now() + std::chrono::seconds(30);
        for (;;) {
            Window_t focus = 0;
            int revert = 0;
            XGetInputFocus(m_display, &focus, &revert);
            if (holds(focus))
                return;
            if (Clock::now() > deadline)
                stop("the window never got the keyboard");
            XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
            XSync(m_display, False);
            ::usleep(100000);
        }
    }

    // Waits until the window has not drawn for `k_quiet` (at most `limit`);
    // false when it kept drawing.
    bool quiet(Clock::duration limit)
    {
        auto deadline = Clock::now() + limit;
        auto calm_from = Clock::now();
        while (Clock::now() < deadline) {
            auto left = k_quiet - (Clock::now() - calm_from);
            if (left <= Clock::duration::zero())
                return true;
            if (next_damage(std::chrono::duration_cast<std::chrono::milliseconds>(left)))
                calm_from = Clock::now();
        }
        return false;
    }

    // Milliseconds from the key's press to the window's first drawing after it.
    double key(char c)
    {
        KeySym symbol = c == ' ' ? XK_space : static_cast<KeySym>(c);
        KeyCode code = XKeysymToKeycode(m_display, symbol);
        // Pressed and released at once: a key held while a loaded machine
        // draws would repeat.
        auto sent = Clock::now();
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
        auto deadline = sent + k_key_limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                stop(fmt::format("no drawing within {} s of the key '{}'", k_key_limit.count() / 1000000000, c));
            if (next_damage(left))
                break;
        }
        return ms_between(sent, Clock::now());
    }

private:
    bool holds(Window_t window)
    {
        while (window && window != PointerRoot) {
            if (window == m_window)
                return true;
            Window_t root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
                return false;
            if (children)
                XFree(children);
            if (parent == root)
                return false;
            window = parent;
        }
        return false;
    }

    // True when a Damage event of the window came within `limit`.
    bool next_damage(std::chrono::milliseconds limit)
    {
        auto deadline = Clock::now() + limit;
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == m_damage_event + XDamageNotify)
                    return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd ready { ConnectionNumber(m_display), POLLIN, 0 };
            ::poll(&ready, 1, static_cast<int>(left));
        }
    }

    void drain()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    Display* m_display = nullptr;
    int m_damage_event = 0;
    Window_t m_window = 0;
    Damage m_damage = 0;
};

struct Keys {
    std::vector<double> ms;
    std::vector<double> work;  // in the page: keydown to the end of its work
    std::vector<double> frame; // in the page: keydown to its frame's start
    std::vector<double> drawn; // in the page: keydown to the end of its frame's drawing
    int restless = 0; // keys sent while the window was still drawing
};

struct Memory {
    double before = 0, after = 0;             // collected, MB
    double heap_before = 0, heap_after = 0;   // the engine's live objects, MB
};

struct Side {
    // From the window's start to the page showing the note's last line: the program's
    // whole start with its note opening, or the bare page loading the same text.
    double open_ms = 0;
    Keys keys;
    std::optional<Memory> memory;
};

Memory read_memory(Window& window, XServer& screen, std::string const& typed)
{
    Memory memory;
    auto reading = [&](double& collected, double& heap) {
        window.say("memory");
        auto line = window.answer("memory", std::chrono::seconds(120));
        double web = 0;
        if (std::sscanf(line.c_str(), "memory %lf %lf %lf", &web, &collected, &heap) != 3)
            stop("a memory reading could not be read: " + line);
    };
    reading(memory.before, memory.heap_before);
    for (char c : typed)
        screen.key(c);
    screen.quiet(std::chrono::seconds(10));
    reading(memory.after, memory.heap_after);
    return memory;
}

// One window through its keys: ready, the keyboard, each key timed from a quiet
// window, the typed text checked in the page, then the memory round if asked.
Side run_side(XServer& screen, std::vector<std::string> const& argv, fs::path const& home, bool memory)
{
    Side side;
    auto name = fs::path(argv[0]).filename().string();
    auto launched = Clock::now();
    auto window = start(argv, home);
    window.answer("shown", k_ready_limit);
    side.open_ms = ms_between(launched, Clock::now());
    auto ready = window.answer("ready", k_ready_limit);
    std::fprintf(stderr, "typing_bench: %s ready\n", name.c_str());
    auto id = std::strtoul(ready.c_str() + 6, nullptr, 10);
    screen.watch(id);
    screen.take_keyboard();
    screen.quiet(std::chrono::seconds(10));
    auto typed = typed_text(k_timed_keys);
    for (char c : typed) {
        if (!screen.quiet(std::chrono::seconds(2)))
            ++side.keys.restless;
        side.keys.ms.push_back(screen.key(c));
    }
    screen.quiet(std::chrono::seconds(10));
    window.say("keys");
    {
        std::istringstream in(window.answer("keys", std::chrono::seconds(60)).substr(4));
        for (double work = 0, frame = 0, drawn = 0; in >> work >> frame >> drawn;) {
            side.keys.work.push_back(work);
            side.keys.frame.push_back(frame);
            side.keys.drawn.push_back(drawn);
        }
    }
    // The keys went where the figures say: the page holds what was typed.
    window.say("holds " + typed.substr(0, 40));
    if (window.answer("holds", std::chrono::seconds(60)) != "holds 1")
        stop(name + " does not hold the typed text");
    std::fprintf(stderr, "typing_bench: %s typed %d keys\n", name.c_str(), k_timed_keys);
    if (memory)
        side.memory = read_memory(window, screen, typed_text(k_memory_keys));
    screen.unwatch();
    window.close();
    return side;
}

struct Case {
    std::string key;
    std::string name;
    size_t bytes;
    bool library;
    double target;
    // What the target compares ours with: the bare page, or the bare editor where the
    // editor library itself is far from the bare page on a note this long.
    char const* versus = "peer";
};

fs::path make_home(fs::path const& scratch, std::string const& note, std::optional<fs::path> const& library)
{
    auto home = scratch / "home";
    fs::remove_all(home);
    auto folder = home / ".config/app.quillmere.desktop";
    fs::create_directories(home / ".config/gtk-3.0");
    fs::create_directories(home / "run");
    fs::create_directories(folder);
    fs::permissions(home / "run", fs::perms::owner_all);
    // A blinking caret would draw on its own between keys.
    std::ofstream(home / ".config/gtk-3.0/settings.ini") << "[Settings]\ngtk-cursor-blink=false\n";
    if (library) {
        if (std::system(fmt::format("cp -al '{}' '{}'", library->string(), (folder / "Notes").string()).c_str()) != 0)
            stop("the library could not be linked in");
    } else {
        fs::create_directories(folder / "Notes");
    }
    // Past the first-start tour, which would hold the keys.
    std::ofstream(folder / "settings.json") << "{\"onboarded\": true}\n";
    auto note_file = folder / "Notes" / k_note_name;
    std::ofstream(note_file) << note;
    // The newest note is the one the program opens.
    timespec times[2] = { { ::time(nullptr) + 60, 0 }, { ::time(nullptr) + 60, 0 } };
    ::utimensat(AT_FDCWD, note_file.c_str(), times, 0);
    return home;
}

// Ours against the bare page and against the bare editor, and the bare editor against
// the bare page: how much of our figure is the editor library's and how much our own.
void print_row(char const* figure, double ours, double peer, double editor, std::string const& target)
{
    std::printf("%-28s %9.1f %9.1f %9.1f %9.2f %9.2f %9.2f  %s\n", figure, ours, peer, editor, ours / peer, ours / editor,
        editor / peer, target.c_str());
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: typing_bench LIBRARY [CASE...]   (on a display: run bench/typing/run.sh)\n", stderr);
        return 2;
    }
    fs::path library = fs::absolute(argv[1]);
    auto here = fs::canonical("/proc/self/exe").parent_path();
    char scratch_template[] = "/tmp/quillmere-bench-typing-XXXXXX";
    fs::path scratch = ::mkdtemp(scratch_template);
    XServer screen;

    std::vector<Case> cases = {
        { "3kb", "3 KB note", 3 * 1024, false, 1.3 },
        { "1mb", "1 MB note", 1024 * 1024, false, 2.0 },
        { "4mb", "4 MB note", 4 * 1024 * 1024, false, 2.0, "ed" },
        { "library", "3 KB note, 10,000 notes", 3 * 1024, true, 1.3 },
    };
    // Named cases alone when some are named: "3kb", "1mb", "4mb", "library".
    std::vector<std::string> only(argv + 2, argv + argc);
    for (auto const& c : cases) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.key) == only.end())
            continue;
        auto note = make_note(c.bytes, k_seed);
        auto html_file = scratch / "peer.html";
        std::ofstream(html_file) << peer_html(note);
        auto editor_file = scratch / "editor.html";
        std::ofstream(editor_file) << editor_html(note, here / "bare-editor.js");
        bool memory = !c.library && c.bytes < 65536;
        double load_before = load_average();
        auto home = make_home(scratch, note, c.library ? std::optional(library) : std::nullopt);
        auto ours = run_side(screen, { (here / "typing_ours").string(), k_marker }, home, memory);
        auto peer_run = [&](fs::path const& page) {
            auto bare = make_home(scratch, note, std::nullopt);
            return run_side(screen, { (here / "typing_peer").string(), page.string(), std::to_string(k_width),
                                        std::to_string(k_height), k_marker, page == html_file ? "#text" : ".ProseMirror" },
                bare, memory);
        };
        auto peer = peer_run(html_file);
        auto editor = peer_run(editor_file);
        double load_after = load_average();

        std::printf("== %s (%zu bytes), %d keys each, load %.1f before, %.1f after\n", c.name.c_str(), note.size(),
            k_timed_keys, load_before, load_after);
        std::printf("%-28s %9s %9s %9s %9s %9s %9s  %s\n", "figure", "ours", "peer", "editor", "ours/peer", "ours/ed",
            "ed/peer", "target");
        auto row = [&](char const* figure, auto pick, double p, std::string const& target) {
            print_row(figure, percentile(pick(ours), p), percentile(pick(peer), p), percentile(pick(editor), p), target);
        };
        print_row("open: start to last line, s", ours.open_ms / 1000, peer.open_ms / 1000, editor.open_ms / 1000,
            c.bytes >= 1024 * 1024 ? "ours/ed <= 2.0" : "");
        auto ms = [](Side const& side) { return side.keys.ms; };
        auto target = fmt::format("ours/{} <= {:.1f}", c.versus, c.target);
        row("key to glyph, median ms", ms, 0.5, target);
        row("key to glyph, p95 ms", ms, 0.95, target);
        row("  in the page: key's work", [](Side const& side) { return side.keys.work; }, 0.5, "median");
        row("  in the page: key's frame", [](Side const& side) { return side.keys.frame; }, 0.5, "median");
        row("  in the page: frame drawn", [](Side const& side) { return side.keys.drawn; }, 0.5, "median");
        if (ours.keys.restless || peer.keys.restless || editor.keys.restless)
            std::printf("  keys sent while the window still drew: ours %d, peer %d, editor %d\n", ours.keys.restless,
                peer.keys.restless, editor.keys.restless);
        if (ours.memory && peer.memory && editor.memory) {
            auto const &o = *ours.memory, &p = *peer.memory, &e = *editor.memory;
            print_row("web process, collected MB", o.before, p.before, e.before, "before 1,000 keys");
            print_row("  after 1,000 keys", o.after, p.after, e.after, "no growth");
            print_row("  growth, MB", o.after - o.before, p.after - p.before, e.after - e.before, "");
            print_row("JS heap before, MB", o.heap_before, p.heap_before, e.heap_before, "");
            print_row("  after 1,000 keys", o.heap_after, p.heap_after, e.heap_after, "");
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    fs::remove_all(scratch);
}
