#pragma once

#ifndef QM_PLATFORM_FAKE
#error "the fake platform is for tests: link quillmere_platform_fake"
#endif

// The in-process twin of the program for tests: a main queue the test runs
// by hand, a clock it moves, and every call the host makes recorded, with
// failures scripted where the host must handle them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/platform.hpp"
#include "app/platform/scripted_dialogs.hpp"

namespace qm::app::fake {

// The thread that creates it is the main thread.
class FakeMainThread final : public MainThread {
public:
    FakeMainThread();

    bool post(Task task) override;
    bool is_main_thread() const override;

    // Runs queued tasks, and those they post, on the calling thread. Returns
    // how many ran.
    size_t run_pending();
    // The event loop ends: later posts fail, queued tasks are released unrun.
    void end_loop();
    [[nodiscard]] size_t queued() const;
    [[nodiscard]] size_t posts() const { return m_posts.load(); }

private:
    std::thread::id m_main;
    mutable std::mutex m_mutex;
    std::deque<Task> m_queue;
    bool m_ended = false;
    std::atomic<size_t> m_posts { 0 };
};

// Time moves only when the test advances it; sleepers wake when it has
// moved far enough.
class FakeClock final : public Clock {
public:
    TimePoint now() const override;
    void sleep_for(std::chrono::steady_clock::duration duration) const override;
    void advance(std::chrono::steady_clock::duration by);
    // Waits (bounded) until `count` threads sleep on this clock for a time
    // that has not come yet.
    bool wait_for_sleepers(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    std::atomic<TimePoint::rep> m_ticks { std::chrono::steady_clock::now().time_since_epoch().count() };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_moved;
    mutable std::multiset<TimePoint::rep> m_sleepers; // their wake-up times
};

struct RecordedEvent {
    std::string event;
    nlohmann::json payload;
    EventTarget target;
};

class FakeWebViews final : public WebViews {
public:
    tl::expected<void, std::string> deliver_event(std::string const& event, std::string const& payload_json, EventTarget const& target) override;
    tl::expected<void, std::string> send_input_marker(std::string const& label) override;

    [[nodiscard]] std::vector<RecordedEvent> events() const;
    [[nodiscard]] std::vector<RecordedEvent> events_named(std::string_view name) const;
    // What reached the pages, in order: "event NAME" for each event, "input
    // marker LABEL" for each marker.
    [[nodiscard]] std::vector<std::string> sent() const;

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
    std::vector<std::string> m_sent;
};

class FakeWindows final : public Windows, public WindowFactory {
public:
    struct State {
        bool maximized = false;
        bool minimized = false;
        bool visible = true;
        bool active = false;
        int x = 0;
        int y = 0;
        Size size { 1120, 720 };
    };

    bool is_web_view_window(std::string const& label) override { return windows.contains(label); }
    tl::expected<bool, std::string> is_maximized(std::string const& label) override;
    tl::expected<void, std::string> maximize(std::string const& label) override;
    tl::expected<void, std::string> unmaximize(std::string const& label) override;
    tl::expected<void, std::string> minimize(std::string const& label) override;
    tl::expected<void, std::string> unminimize(std::string const& label) override;
    tl::expected<bool, std::string> is_minimized(std::string const& label) override;
    tl::expected<void, std::string> show(std::string const& label) override;
    tl::expected<void, std::string> hide(std::string const& label) override;
    tl::expected<bool, std::string> is_visible(std::string const& label) override;
    tl::expected<void, std::string> focus(std::string const& label) override;
    tl::expected<void, std::string> focus_view(std::string const& label) override;
    tl::expected<void, std::string> start_dragging(std::string const& label) override;
    tl::expected<Size, std::string> outer_size(std::string const& label) override;
    tl::expected<void, std::string> move(std::string const& label, int x, int y) override;
    tl::expected<void, std::string> set_height(std::string const& label, int height) override;
    tl::expected<bool, std::string> is_active(std::string const& label) override;
    std::optional<Rect> pointer_work_area() override { return work_area; }
    tl::expected<void, std::string> set_theme(std::optional<Theme> theme) override;
    Theme theme() override { return chosen_theme.value_or(Theme::Light); }

    tl::expected<void, std::string> create_capture_panel(CapturePanelOptions const& options) override;
    tl::expected<void, std::string> create_export_window(ExportWindowOptions const& options) override;
    void exclude_from_windows_menu(std::string const& label) override;
    void destroy_window(std::string const& label) override;

    // The main window exists from the start, as the shell makes it; the
    // capture panel once setup has built it.
    std::map<std::string, State> windows { { "main", {} } };
    std::vector<std::string> operations; // "maximize main", …
    std::optional<std::string> failure;  // every operation fails with this text
    bool question_fails = false;         // is_maximized fails
    std::optional<Rect> work_area = Rect { 0, 0, 1280, 800 };
    std::optional<Theme> chosen_theme;
    // focus() makes a window active at once unless this is set: the window
    // manager then grants the keyboard later (or never).
    bool focus_deferred = false;
    std::vector<CapturePanelOptions> panels;
    std::optional<std::string> panel_failure;
    std::vector<ExportWindowOptions> export_windows; // every one asked for
    std::optional<std::string> export_window_failure;

private:
    tl::expected<void, std::string> apply(std::string const& what, std::string const& label, std::function<void(State&)> const& change);
};

class FakePreferences final : public DesktopPreferences {
public:
    TitlebarAction titlebar_double_click() override { return action; }

    TitlebarAction action = TitlebarAction::Zoom;
};

// Valid unless listed; opening records the link, or fails with `failure`.
class FakeLinks final : public LinkOpener {
public:
    bool is_valid(std::string const& url) override { return !invalid.contains(url); }
    tl::expected<void, std::string> open(std::string const& url) override;

    std::set<std::string> invalid;
    std::optional<std::string> failure;
    std::mutex mutex;
    std::vector<std::string> opened;
};

// Records every path it is asked to show, or fails with `failure`.
class FakeRevealer final : public Revealer {
public:
    tl::expected<void, std::string> reveal(std::string const& resolved_path) override;

    std::optional<std::string> failure;
    std::mutex mutex;
    std::vector<std::string> revealed;
};

class FakeClipboard final : public ClipboardWriter {
public:
    tl::expected<int64_t, std::string> write_html(std::string const& html, std::string const& text) override;

    std::vector<std::pair<std::string, std::string>> writes;
    std::optional<std::string> failure;
    std::thread::id written_on;
};

// Answers at once with `text`, unless held: then the answer waits in
// `pending` until the test gives it (or drops it, closing the channel).
class FakeClipboardReader final : public ClipboardReader {
public:
    void request_text(TextAnswer answer) override;
    bool offers_picture_only() override { return picture.has_value() && !text.has_value(); }
    void request_picture(PictureAnswer answer) override { answer(picture); }

    std::optional<std::string> text;
    std::optional<Picture> picture;
    bool hold = false;
    std::vector<TextAnswer> pending;
    std::thread::id asked_on;
};

class FakeShortcuts final : public GlobalShortcuts {
public:
    bool parses(std::string const& text) override { return !unparsable.contains(text); }
    tl::expected<void, ShortcutRefusal> register_shortcut(std::string const& text) override;
    tl::expected<void, std::string> unregister_shortcut(std::string const& text) override;

    std::vector<std::string> calls; // "register Alt+Space", "unregister Alt+Space"
    std::set<std::string> unparsable;
    std::set<std::string> taken; // registering these fails
    bool unsupported = false;    // registering anything fails: no global shortcuts here
};

class FakeStatusItems final : public StatusItems {
public:
    tl::expected<void, std::string> create(StatusItemOptions options) override;
    bool exists(std::string const& id) override { return ids.contains(id); }
    tl::expected<void, std::string> set_menu(std::string const& id, std::vector<MenuEntry> const& entries) override;

    std::set<std::string> ids { "quillmere" };
    std::vector<std::vector<MenuEntry>> menus;
    std::vector<StatusItemOptions> created;
    std::optional<std::string> failure;      // create fails
    std::optional<std::string> menu_failure; // set_menu fails, recording nothing
};

class FakeMenuBar final : public AppMenuBar {
public:
    tl::expected<void, std::string> show(std::vector<AppMenuNode> const& tree, std::function<void(std::string const&)> on_action) override;
    void set_enabled(std::string const& id, bool enabled) override;
    void set_checked(std::string const& id, bool checked) override;
    void set_text(std::string const& id, std::string const& text) override;

    // A click as the program reports it, to the menu shown at the time of `show` number `shown` (1-based).
    void click(std::string const& id, size_t shown = 0);

    std::vector<std::vector<AppMenuNode>> shown;
    std::vector<std::string> changes; // "enabled id 0", "checked id 1", "text id T"
    std::optional<std::string> failure; // show fails, showing nothing

private:
    std::vector<std::function<void(std::string const&)>> m_callbacks;
};

class FakeProcess final : public Process {
public:
    bool request_exit(int code) override;
    void exit_now(int code) override;

    std::atomic<bool> loop_gone { false };
    std::mutex mutex;
    std::vector<int> exit_requests;
    std::vector<int> immediate_exits;
};

class FakeTreeWatchService final : public TreeWatchService {
public:
    tl::expected<std::unique_ptr<TreeWatch>, std::string> watch(std::string const& root, ChangeSink& sink) override;

    [[nodiscard]] size_t starts() const { return m_starts.load(); }
    std::optional<std::string> failure;

private:
    std::atomic<size_t> m_starts { 0 };
};

// Answers every capture at once: "page {n}" for the n-th (from 1), or
// `failure` when set. Main thread only, as the real one.
class FakePageSnapshots final : public PageSnapshots {
public:
    void take(SnapshotRequest const& request, SnapshotSlot slot) override;

    std::vector<SnapshotRequest> requests;
    std::optional<std::string> failure;
    // When set, the n-th capture's bytes (from 1) in place of "page {n}".
    std::function<std::string(size_t)> answer;
};

// Counts what it is asked; its state changes only when told.
class FakeLoginItem final : public LoginItemBackend {
public:
    bool enabled() override { return state; }
    Result<void> enable() override;
    Result<void> disable() override;

    bool state = false;
    bool takes = true; // enable() succeeds but leaves it off when false
    std::optional<std::string> failure; // enable() fails with "io" and this text
    std::vector<std::string> calls;     // "enable", "disable"
};

// None of either unless a test names them.
class FakeUserFolders final : public UserFolders {
public:
    std::optional<std::string> desktop() override { return desktop_folder; }
    std::optional<std::string> downloads() override { return downloads_folder; }

    std::optional<std::string> desktop_folder;
    std::optional<std::string> downloads_folder;
};

// The files tests work on are real, so their paths resolve as the file
// system has them, unless an errno is scripted for a path.
class FakePaths final : public PathResolver {
public:
    tl::expected<std::string, int> resolve(std::string const& path) override;

    std::map<std::string, int> failures;
};

// All of the above, wired as one Platform.
struct FakePlatform {
    FakeMainThread main;
    FakeClock clock;
    FakeWebViews views;
    FakeWindows windows;
    FakePreferences preferences;
    FakeClipboard clipboard;
    FakeClipboardReader clipboard_reader;
    FakeLinks links;
    FakeRevealer revealer;
    ScriptedDialogs dialogs;
    FakeShortcuts shortcuts;
    FakeStatusItems status_items;
    FakeMenuBar menu_bar;
    FakeProcess process;
    FakeTreeWatchService tree_watch;
    FakePageSnapshots page_snapshots;
    FakeLoginItem login_item;
    FakeUserFolders user_folders;
    FakePaths paths;

    [[nodiscard]] Platform platform();
};

// What pages receive: each answer with the call it belongs to.
struct Reply {
    bool ok = false;
    nlohmann::json value;
};

class ReplyLog {
public:
    // A resolver whose answers land here under `call_id`.
    [[nodiscard]] Resolver resolver(size_t call_id);

    void record(size_t call_id, std::string const& reply_json);
    // Waits (bounded) until `count` answers have arrived; false on timeout.
    bool wait_for(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
    [[nodiscard]] std::vector<Reply> answers_of(size_t call_id) const;
    [[nodiscard]] size_t total() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::multimap<size_t, Reply> m_replies;
};

// A call from a page of the application's origin, by default the main page.
[[nodiscard]] BridgeCall make_call(std::string name, Payload payload, Resolver resolver, std::string label = "main");

}
