/*
 * Recording test doubles for the host platform: a main-thread queue the test drains by hand, a
 * clock that moves only when advanced, and fakes that log each call and fail with scripted text.
 * FakePlatform::platform() hands out pointers to its own members, so the FakePlatform must
 * outlive, and stay in place for, every Platform it returns. ReplyLog turns JSON replies sent
 * through resolvers into Reply records keyed by call id, and make_call builds a BridgeCall as a
 * page would send it. The queue, clock, web views, reply log, process, links and revealer take a
 * mutex around their records; the other fakes do not.
 */
#include "app/platform/fake/fake_platform.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

namespace qm::app::fake {

FakeMainThread::FakeMainThread()
    : m_main(std::this_thread::get_id())
{
}

// Counted even when refused. On the main thread the task runs inline before post returns; from any
// other thread it waits in the queue for run_pending.
bool FakeMainThread::post(Task task)
{
    ++m_posts;
    if (is_main_thread()) {
        {
            std::lock_guard lock(m_mutex);
            if (m_ended)
                return false;
        }
        // The mutex is already released here, so a task that posts again, or calls queued(), does
        // not deadlock on the non-recursive mutex.
        task();
        return true;
    }
    std::lock_guard lock(m_mutex);
    if (m_ended)
        return false;
    m_queue.push_back(std::move(task));
    return true;
}

bool FakeMainThread::is_main_thread() const
{
    return std::this_thread::get_id() == m_main;
}

// Pops one task at a time and runs it unlocked, so other threads can keep posting; anything queued
// while a task runs is still run before the loop finds the queue empty and returns.
size_t FakeMainThread::run_pending()
{
    size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return ran;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
        ++ran;
    }
}

void FakeMainThread::end_loop()
{
    // The queue is swapped out under the lock but destroyed when this scope ends, so whatever
    // destroying the tasks' captures sets off runs without the mutex held and sees m_ended already
    // set.
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        dropped.swap(m_queue);
    }
}

size_t FakeMainThread::queued() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

// Ticks are steady_clock counts, starting from the real time at construction, and change only
// through advance.
Clock::TimePoint FakeClock::now() const
{
    return TimePoint(TimePoint::duration(m_ticks.load()));
}

void FakeClock::advance(std::chrono::steady_clock::duration by)
{
    {
        // Ticks change under the mutex so a sleeper cannot check them and start waiting between
        // the change and the notify.
        std::lock_guard lock(m_mutex);
        m_ticks += by.count();
    }
    m_moved.notify_all();
}

// Example: at tick 1000, sleeping 50 waits for 1050; advance by 30 leaves it asleep, a further 20
// wakes it. A zero duration returns at once, though it is still briefly listed.
void FakeClock::sleep_for(std::chrono::steady_clock::duration duration) const
{
    std::unique_lock lock(m_mutex);
    auto until = m_ticks.load() + duration.count();
    auto entry = m_sleepers.insert(until);
    // Wakes wait_for_sleepers so it can count the new sleeper.
    m_moved.notify_all();
    m_moved.wait(lock, [&] { return m_ticks.load() >= until; });
    // Erasing by iterator removes only this entry, leaving other sleepers with the same wake-up
    // time listed.
    m_sleepers.erase(entry);
}

bool FakeClock::wait_for_sleepers(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // Counts only sleepers whose wake-up time is still ahead; one already due but not yet woken is
    // not counted. False when `limit` passes first.
    return m_moved.wait_for(lock, limit, [&] {
        auto now = m_ticks.load();
        return static_cast<size_t>(std::count_if(m_sleepers.begin(), m_sleepers.end(), [&](auto until) { return until > now; })) >= count;
    });
}

tl::expected<void, std::string> FakeWebViews::deliver_event(std::string const& event, std::string const& payload_json, EventTarget const& target)
{
    std::lock_guard lock(m_mutex);
    // json::parse throws on malformed text, so a bad payload surfaces as an exception in the test.
    m_events.push_back({ event, nlohmann::json::parse(payload_json), target });
    m_sent.push_back("event " + event);
    return {};
}

tl::expected<void, std::string> FakeWebViews::send_input_marker(std::string const& label)
{
    std::lock_guard lock(m_mutex);
    m_sent.push_back("input marker " + label);
    return {};
}

std::vector<std::string> FakeWebViews::sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

std::vector<RecordedEvent> FakeWebViews::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<RecordedEvent> FakeWebViews::events_named(std::string_view name) const
{
    std::vector<RecordedEvent> found;
    for (auto& event : events()) {
        if (event.event == name)
            found.push_back(event);
    }
    return found;
}

tl::expected<void, std::string> FakeWindows::apply(std::string const& what, std::string const& label, std::function<void(State&)> const& change)
{
    // Recorded before the failure and lookup checks, so `operations` lists failed attempts too.
    operations.push_back(what + " " + label);
    if (failure)
        return tl::unexpected(*failure);
    auto it = windows.find(label);
    if (it == windows.end())
        return tl::unexpected("no window " + label);
    change(it->second);
    return {};
}

tl::expected<bool, std::string> FakeWindows::is_maximized(std::string const& label)
{
    // Queries are not recorded in `operations`, and only this one obeys question_fails.
    if (question_fails)
        return tl::unexpected(std::string("no answer"));
    auto it = windows.find(label);
    if (it == windows.end())
        return tl::unexpected("no window " + label);
    return it->second.maximized;
}

tl::expected<void, std::string> FakeWindows::maximize(std::string const& label)
{
    return apply("maximize", label, [](State& state) { state.maximized = true; });
}

tl::expected<void, std::string> FakeWindows::unmaximize(std::string const& label)
{
    return apply("unmaximize", label, [](State& state) { state.maximized = false; });
}

tl::expected<void, std::string> FakeWindows::minimize(std::string const& label)
{
    return apply("minimize", label, [](State& state) { state.minimized = true; });
}

tl::expected<void, std::string> FakeWindows::unminimize(std::string const& label)
{
    return apply("unminimize", label, [](State& state) { state.minimized = false; });
}

tl::expected<bool, std::string> FakeWindows::is_minimized(std::string const& label)
{
    auto it = windows.find(label);
    if (it == windows.end())
        return tl::unexpected("no window " + label);
    return it->second.minimized;
}

tl::expected<void, std::string> FakeWindows::show(std::string const& label)
{
    return apply("show", label, [](State& state) { state.visible = true; });
}

tl::expected<void, std::string> FakeWindows::hide(std::string const& label)
{
    return apply("hide", label, [](State& state) {
        state.visible = false;
        // A hidden window also loses activity.
        state.active = false;
    });
}

tl::expected<bool, std::string> FakeWindows::is_visible(std::string const& label)
{
    auto it = windows.find(label);
    if (it == windows.end())
        return tl::unexpected("no window " + label);
    return it->second.visible;
}

tl::expected<void, std::string> FakeWindows::focus(std::string const& label)
{
    auto done = apply("focus", label, [](State&) {});
    // Unless deferred, a successful focus makes this window the only active one.
    if (done && !focus_deferred) {
        for (auto& [name, state] : windows)
            state.active = name == label;
    }
    return done;
}

tl::expected<void, std::string> FakeWindows::focus_view(std::string const& label)
{
    return apply("focus_view", label, [](State&) {});
}

tl::expected<void, std::string> FakeWindows::start_dragging(std::string const& label)
{
    return apply("start_dragging", label, [](State&) {});
}

tl::expected<Size, std::string> FakeWindows::outer_size(std::string const& label)
{
    auto it = windows.find(label);
    if (it == windows.end())
        return tl::unexpected("no window " + label);
    return it->second.size;
}

tl::expected<void, std::string> FakeWindows::move(std::string const& label, int x, int y)
{
    return apply("move", label, [x, y](State& state) {
        state.x = x;
        state.y = y;
    });
}

tl::expected<void, std::string> FakeWindows::set_height(std::string const& label, int height)
{
    // The recorded text carries the height, e.g. "set_height 600 main".
    return apply("set_height " + std::to_string(height), label, [height](State& state) { state.size.height = height; });
}

tl::expected<bool, std::string> FakeWindows::is_active(std::string const& label)
{
    auto it = windows.find(label);
    if (it == windows.end())
        return tl::unexpected("no window " + label);
    return it->second.active;
}

tl::expected<void, std::string> FakeWindows::set_theme(std::optional<Theme> theme)
{
    // Recorded without a label; `failure` applies here too, leaving the chosen theme unchanged.
    operations.push_back("set_theme");
    if (failure)
        return tl::unexpected(*failure);
    chosen_theme = theme;
    return {};
}

tl::expected<void, std::string> FakeWindows::create_capture_panel(CapturePanelOptions const& options)
{
    operations.push_back("create_capture_panel " + options.label);
    // The panel is listed only on success, unlike export windows below, which are listed even when
    // creation fails. A new window starts hidden with the asked size and replaces any state under
    // the same label.
    if (panel_failure)
        return tl::unexpected(*panel_failure);
    panels.push_back(options);
    State panel;
    panel.visible = false;
    panel.size = { options.width, options.height };
    windows[options.label] = panel;
    return {};
}

tl::expected<void, std::string> FakeWindows::create_export_window(ExportWindowOptions const& options)
{
    operations.push_back("create_export_window " + options.label);
    export_windows.push_back(options);
    if (export_window_failure)
        return tl::unexpected(*export_window_failure);
    State window;
    window.visible = false;
    window.size = { options.width, options.height };
    windows[options.label] = window;
    return {};
}

void FakeWindows::exclude_from_windows_menu(std::string const& label)
{
    operations.push_back("exclude_from_windows_menu " + label);
}

void FakeWindows::destroy_window(std::string const& label)
{
    operations.push_back("destroy_window " + label);
    // Erasing an unknown label does nothing, but the operation is still recorded.
    windows.erase(label);
}

tl::expected<int64_t, std::string> FakeClipboard::write_html(std::string const& html, std::string const& text)
{
    // The calling thread is noted before any failure, so tests can check the thread of failed
    // writes too. Success returns the write count: the second successful write returns 2.
    written_on = std::this_thread::get_id();
    if (failure)
        return tl::unexpected(*failure);
    writes.emplace_back(html, text);
    return static_cast<int64_t>(writes.size());
}

void FakeClipboardReader::request_text(TextAnswer answer)
{
    asked_on = std::this_thread::get_id();
    // A held answer runs only when the test calls it from `pending`; otherwise it runs
    // synchronously, with none when `text` is empty.
    if (hold) {
        pending.push_back(std::move(answer));
        return;
    }
    answer(text);
}

tl::expected<void, ShortcutRefusal> FakeShortcuts::register_shortcut(std::string const& text)
{
    calls.push_back("register " + text);
    // Unsupported is checked before taken, so it wins when both apply.
    if (unsupported)
        return tl::unexpected(ShortcutRefusal { ShortcutRefusal::Reason::Unsupported, "no global shortcuts here" });
    if (taken.contains(text))
        return tl::unexpected(ShortcutRefusal { ShortcutRefusal::Reason::Taken, "already taken by another application" });
    return {};
}

tl::expected<void, std::string> FakeShortcuts::unregister_shortcut(std::string const& text)
{
    calls.push_back("unregister " + text);
    return {};
}

tl::expected<void, std::string> FakeStatusItems::create(StatusItemOptions options)
{
    // Nothing is recorded on failure; `ids` is a set, so creating an id twice lists it once.
    if (failure)
        return tl::unexpected(*failure);
    ids.insert(options.id);
    created.push_back(std::move(options));
    return {};
}

tl::expected<void, std::string> FakeStatusItems::set_menu(std::string const&, std::vector<MenuEntry> const& entries)
{
    if (menu_failure)
        return tl::unexpected(*menu_failure);
    menus.push_back(entries);
    return {};
}

tl::expected<void, std::string> FakeMenuBar::show(std::vector<AppMenuNode> const& tree, std::function<void(std::string const&)> on_action)
{
    if (failure)
        return tl::unexpected(*failure);
    shown.push_back(tree);
    m_callbacks.push_back(std::move(on_action));
    return {};
}

void FakeMenuBar::set_enabled(std::string const& id, bool enabled)
{
    changes.push_back(fmt::format("enabled {} {}", id, enabled ? 1 : 0));
}

void FakeMenuBar::set_checked(std::string const& id, bool checked)
{
    changes.push_back(fmt::format("checked {} {}", id, checked ? 1 : 0));
}

void FakeMenuBar::set_text(std::string const& id, std::string const& text)
{
    changes.push_back(fmt::format("text {} {}", id, text));
}

// `shown_number` counts successful show calls, since a failed show adds no callback. Example:
// after three shows, 2 reaches the second, 0 the third, and 5 is ignored as out of range.
void FakeMenuBar::click(std::string const& id, size_t shown_number)
{
    if (m_callbacks.empty())
        return;
    auto index = shown_number == 0 ? m_callbacks.size() - 1 : shown_number - 1;
    if (index < m_callbacks.size())
        m_callbacks[index](id);
}

bool FakeProcess::request_exit(int code)
{
    std::lock_guard lock(mutex);
    if (loop_gone)
        return false;
    // Refused once loop_gone is set; exit_now below records regardless.
    exit_requests.push_back(code);
    return true;
}

void FakeProcess::exit_now(int code)
{
    std::lock_guard lock(mutex);
    immediate_exits.push_back(code);
}

namespace {

class FakeTreeWatch final : public TreeWatch { };

}

tl::expected<std::unique_ptr<TreeWatch>, std::string> FakeTreeWatchService::watch(std::string const&, ChangeSink&)
{
    // Starts are counted even when failing; the returned watch never reports to the sink.
    ++m_starts;
    if (failure)
        return tl::unexpected(*failure);
    return std::make_unique<FakeTreeWatch>();
}

tl::expected<void, std::string> FakeLinks::open(std::string const& url)
{
    // A failing open records no URL, whereas the revealer below records the path before failing.
    if (failure)
        return tl::unexpected(*failure);
    std::lock_guard lock(mutex);
    opened.push_back(url);
    return {};
}

tl::expected<void, std::string> FakeRevealer::reveal(std::string const& resolved_path)
{
    std::lock_guard lock(mutex);
    revealed.push_back(resolved_path);
    if (failure)
        return tl::unexpected(*failure);
    return {};
}

void FakePageSnapshots::take(SnapshotRequest const& request, SnapshotSlot slot)
{
    requests.push_back(request);
    // The slot is answered before take returns. Requests are pushed first, so the first capture is
    // number 1.
    if (failure)
        slot->send(tl::unexpected(*failure));
    else if (answer)
        slot->send(answer(requests.size()));
    else
        slot->send("page " + std::to_string(requests.size()));
}

Result<void> FakeLoginItem::enable()
{
    calls.push_back("enable");
    if (failure)
        return fail("io", *failure);
    // Success sets the state to `takes`; a failure leaves the state as it was. disable never
    // fails.
    state = takes;
    return {};
}

Result<void> FakeLoginItem::disable()
{
    calls.push_back("disable");
    state = false;
    return {};
}

tl::expected<std::string, int> FakePaths::resolve(std::string const& path)
{
    // A scripted errno wins over the file system. canonical needs the path to exist and resolves
    // symlinks; its error_code value becomes the error.
    if (auto scripted = failures.find(path); scripted != failures.end())
        return tl::unexpected(scripted->second);
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (error)
        return tl::unexpected(error.value());
    return resolved.string();
}

Platform FakePlatform::platform()
{
    Platform platform;
    platform.main = &main;
    platform.clock = &clock;
    platform.views = &views;
    platform.windows = &windows;
    // One FakeWindows serves as both the window operations and the factory, so created windows
    // appear in `windows` at once.
    platform.window_factory = &windows;
    platform.preferences = &preferences;
    platform.clipboard = &clipboard;
    platform.clipboard_reader = &clipboard_reader;
    platform.links = &links;
    platform.revealer = &revealer;
    platform.dialogs = &dialogs;
    platform.process = &process;
    platform.tree_watch = &tree_watch;
    platform.page_snapshots = &page_snapshots;
    platform.shortcuts = &shortcuts;
    platform.status_items = &status_items;
    platform.menu_bar = &menu_bar;
    platform.login_item = &login_item;
    platform.user_folders = &user_folders;
    platform.paths = &paths;
    return platform;
}

namespace {

class LogSink final : public ReplySink {
public:
    LogSink(ReplyLog& log, size_t call_id)
        : m_log(log)
        , m_call_id(call_id)
    {
    }
    void deliver(std::string reply_json) override { m_log.record(m_call_id, reply_json); }

private:
    ReplyLog& m_log;
    size_t m_call_id;
};

}

Resolver ReplyLog::resolver(size_t call_id)
{
    // The log must outlive the resolver, since the sink keeps a reference to it.
    return Resolver(std::make_unique<LogSink>(*this, call_id));
}

void ReplyLog::record(size_t call_id, std::string const& reply_json)
{
    auto parsed = nlohmann::json::parse(reply_json);
    Reply reply;
    // A reply without "ok" is treated as an error and takes its "err" value.
    reply.ok = parsed.contains("ok");
    reply.value = reply.ok ? parsed["ok"] : parsed["err"];
    {
        std::lock_guard lock(m_mutex);
        // A multimap keeps every answer to a call id, equal keys in arrival order, so duplicate
        // answers stay visible to answers_of.
        m_replies.emplace(call_id, std::move(reply));
    }
    m_arrived.notify_all();
}

bool ReplyLog::wait_for(size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // Counts answers over all call ids, not per call.
    return m_arrived.wait_for(lock, limit, [&] { return m_replies.size() >= count; });
}

std::vector<Reply> ReplyLog::answers_of(size_t call_id) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Reply> found;
    auto [first, last] = m_replies.equal_range(call_id);
    for (auto it = first; it != last; ++it)
        found.push_back(it->second);
    return found;
}

size_t ReplyLog::total() const
{
    std::lock_guard lock(m_mutex);
    return m_replies.size();
}

BridgeCall make_call(std::string name, Payload payload, Resolver resolver, std::string label)
{
    BridgeCall call;
    call.name = std::move(name);
    call.payload = std::move(payload);
    call.view_label = label;
    call.window_label = label;
    // Example: label "main" gives the origin plus "index.html"; label "capture" gives the origin
    // plus "capture.html". The view and window labels are both set to `label`.
    call.page_uri = std::string(k_app_origin) + (label == "main" ? "index.html" : label + ".html");
    call.resolver = std::move(resolver);
    return call;
}

}
