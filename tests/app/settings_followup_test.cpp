// What follows a successful settings write: the capture shortcut re-applied
// on the main thread, "settings-changed" to the capture page, and the tray
// showing the shortcut, each feature following the topics alone.

#include <functional>
#include <thread>

#include <gmock/gmock.h>

#include "settings.hpp"
#include "app/capture/hotkey.hpp"
#include "app/capture/state.hpp"
#include "app/desktop/state.hpp"
#include "app/desktop/tray.hpp"
#include "app/forward.hpp"
#include "app/topics.hpp"
#include "app/ws_lock.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;

class SettingsFollowUp : public HostFixture {
protected:
    void SetUp() override { make_app(); }

    Reply set(Json args) { return call("settings_set", Json { { "args", std::move(args) } }.dump()); }

};

TEST_F(SettingsFollowUp, EverySuccessTellsTheCapturePageAndReappliesTheShortcut)
{
    auto reply = set(Json::object());
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(reply.value.size(), 14u);
    EXPECT_TRUE(fake.views.events().empty()); // the worker only queued its work
    fake.main.run_pending();
    auto events = fake.views.events_named("settings-changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, EventTarget::to("capture"));
    EXPECT_EQ(events[0].payload, reply.value);
    EXPECT_EQ(fake.shortcuts.calls, std::vector<std::string> { "register Alt+Space" });

    // The same shortcut again: the event, but nothing registered anew.
    ASSERT_TRUE(set(Json { { "theme", "dark" } }).ok);
    fake.main.run_pending();
    EXPECT_EQ(fake.views.events_named("settings-changed").size(), 2u);
    EXPECT_EQ(fake.shortcuts.calls.size(), 1u);

    // A new shortcut: the old one goes first.
    ASSERT_TRUE(set(Json { { "captureHotkey", "Shift+Cmd+K" } }).ok);
    fake.main.run_pending();
    EXPECT_EQ(fake.shortcuts.calls, (std::vector<std::string> { "register Alt+Space", "unregister Alt+Space", "register Shift+Cmd+K" }));
}

TEST_F(SettingsFollowUp, AFailedChangeIsFollowedByNothingButTheWatcher)
{
    auto reply = set(Json { { "captureHotkey", 5 } });
    EXPECT_TRUE(is_error_object(reply.value, "invalid_setting")) << reply.value;
    EXPECT_EQ(fake.main.queued(), 0u);
    fake.main.run_pending();
    EXPECT_TRUE(fake.views.events().empty());
    EXPECT_TRUE(fake.shortcuts.calls.empty());
    EXPECT_EQ(fake.tree_watch.starts(), 1u);
}

TEST_F(SettingsFollowUp, ResolvesWhenTheEventLoopIsGone)
{
    fake.main.end_loop();
    auto reply = set(Json { { "captureHotkey", "Ctrl+Alt+Space" } });
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value["captureHotkey"], "Ctrl+Alt+Space");
    EXPECT_TRUE(fake.views.events().empty());
    EXPECT_TRUE(fake.shortcuts.calls.empty());
}

TEST_F(SettingsFollowUp, ShortcutFailuresLeaveNoShortcutAndAreRetried)
{
    auto& hotkey = *app->state().get<HotkeyState>();
    apply_capture_hotkey(*app, "Alt+Space");
    ASSERT_EQ(hotkey.text, "Alt+Space");

    // Refused by the rule: the old one is gone all the same.
    apply_capture_hotkey(*app, "Shift+K");
    EXPECT_EQ(hotkey.text, std::nullopt);
    EXPECT_EQ(fake.shortcuts.calls.back(), "unregister Alt+Space");

    // Taken by another program: not stored, so the same text is tried again.
    fake.shortcuts.taken.insert("Ctrl+Space");
    apply_capture_hotkey(*app, "Ctrl+Space");
    apply_capture_hotkey(*app, "Ctrl+Space");
    EXPECT_EQ(std::count(fake.shortcuts.calls.begin(), fake.shortcuts.calls.end(), "register Ctrl+Space"), 2);
    EXPECT_EQ(hotkey.text, std::nullopt);

    // Refused by the service's own parser.
    fake.shortcuts.unparsable.insert("Cmd+F20");
    auto before = fake.shortcuts.calls.size();
    apply_capture_hotkey(*app, "Cmd+F20");
    EXPECT_EQ(fake.shortcuts.calls.size(), before);
    EXPECT_EQ(hotkey.text, std::nullopt);
}

// A shortcut the window manager keeps is asked for at start and again only
// when the setting names another: not at every write (each export writes
// its folder to the settings).
TEST_F(SettingsFollowUp, ARefusedShortcutIsTriedAgainOnlyWhenTheSettingChanges)
{
    auto attempts = [&](std::string const& text) {
        return std::count(fake.shortcuts.calls.begin(), fake.shortcuts.calls.end(), "register " + text);
    };
    fake.shortcuts.taken.insert({ "Alt+Space", "Ctrl+Alt+K" });
    apply_capture_hotkey(*app, "Alt+Space"); // as start-up does
    ASSERT_EQ(attempts("Alt+Space"), 1);

    for (auto theme : { "dark", "light", "dark" })
        ASSERT_TRUE(set(Json { { "theme", theme } }).ok);
    std::thread([&] {
        auto guard = lock_ws(*app->state().ws.get());
        ASSERT_TRUE(guard);
        for (auto folder : { "/tmp/a", "/tmp/b" })
            EXPECT_TRUE(write_settings(*app, guard->workspace(), Json { { "exportFolder", folder } }));
    }).join();
    fake.main.run_pending();
    EXPECT_EQ(fake.views.events_named("settings-changed").size(), 5u) << "the capture page still hears every write";
    EXPECT_EQ(attempts("Alt+Space"), 1) << "unrelated writes";

    struct Step {
        char const* shortcut;
        long attempts; // of that shortcut so far
    };
    for (auto const& step : std::vector<Step> {
             { "Ctrl+Alt+K", 1 }, // changed: tried
             { "Ctrl+Alt+K", 1 }, // the same value written again
             { "Alt+Space", 2 },  // changed back: tried again
             { "Alt+Space", 2 },
         }) {
        ASSERT_TRUE(set(Json { { "captureHotkey", step.shortcut } }).ok);
        ASSERT_TRUE(set(Json { { "theme", "system" } }).ok);
        fake.main.run_pending();
        EXPECT_EQ(attempts(step.shortcut), step.attempts) << step.shortcut;
    }
    EXPECT_EQ(app->state().get<HotkeyState>()->text, std::nullopt);

    // Once the window manager lets it go, choosing another and back registers it.
    fake.shortcuts.taken.clear();
    ASSERT_TRUE(set(Json { { "captureHotkey", "Ctrl+Alt+J" } }).ok);
    ASSERT_TRUE(set(Json { { "captureHotkey", "Alt+Space" } }).ok);
    fake.main.run_pending();
    EXPECT_EQ(app->state().get<HotkeyState>()->text, "Alt+Space");
}

// A shortcut that is not registered is told to the main window, with why, so
// the settings, the palette and the tour stop offering it.
TEST_F(SettingsFollowUp, TheMainWindowLearnsWhetherTheShortcutIsActiveAndWhy)
{
    auto status = [&] {
        auto reply = call("capture_hotkey_status", R"({"args":{}})");
        EXPECT_TRUE(reply.ok) << reply.value;
        return reply.value;
    };
    auto told = [&] {
        fake.main.run_pending();
        auto events = fake.views.events_named("capture-hotkey");
        EXPECT_FALSE(events.empty());
        if (events.empty())
            return Json();
        EXPECT_EQ(events.back().target, EventTarget::to("main"));
        return events.back().payload;
    };
    EXPECT_EQ(status(), (Json { { "hotkey", nullptr }, { "active", false }, { "reason", nullptr } })) << "before any apply";

    struct Case {
        char const* text;
        std::function<void()> arrange;
        Json expected;
    };
    std::vector<Case> cases {
        { "Alt+Space", [] {}, { { "hotkey", "Alt+Space" }, { "active", true }, { "reason", nullptr } } },
        { "Ctrl+Alt+K", [&] { fake.shortcuts.taken.insert("Ctrl+Alt+K"); }, { { "hotkey", "Ctrl+Alt+K" }, { "active", false }, { "reason", "taken" } } },
        { "Shift+K", [] {}, { { "hotkey", "Shift+K" }, { "active", false }, { "reason", "invalid" } } },
        { "Cmd+F20", [&] { fake.shortcuts.unparsable.insert("Cmd+F20"); }, { { "hotkey", "Cmd+F20" }, { "active", false }, { "reason", "invalid" } } },
        { "Ctrl+Shift+K", [&] { fake.shortcuts.unsupported = true; }, { { "hotkey", "Ctrl+Shift+K" }, { "active", false }, { "reason", "unsupported" } } },
        { "Ctrl+Alt+J", [&] { fake.shortcuts.unsupported = false; }, { { "hotkey", "Ctrl+Alt+J" }, { "active", true }, { "reason", nullptr } } },
    };
    for (auto const& c : cases) {
        c.arrange();
        apply_capture_hotkey(*app, c.text);
        EXPECT_EQ(told(), c.expected) << c.text;
        EXPECT_EQ(status(), c.expected) << c.text;
    }

    // A failed text applied again is tried again and told again.
    fake.shortcuts.taken.insert("Ctrl+Alt+L");
    apply_capture_hotkey(*app, "Ctrl+Alt+L");
    fake.main.run_pending();
    auto before = fake.views.events_named("capture-hotkey").size();
    apply_capture_hotkey(*app, "Ctrl+Alt+L");
    fake.main.run_pending();
    EXPECT_EQ(fake.views.events_named("capture-hotkey").size(), before + 1);
}

TEST_F(SettingsFollowUp, TheTrayMenuWaitsForLabelsAndShowsTheShortcut)
{
    apply_capture_hotkey(*app, "Alt+Space");
    EXPECT_TRUE(fake.status_items.menus.empty());

    app->state().get<TrayState>()->labels = TrayLabels { "New Capture", "Open Quillmere", "Quit Quillmere" };
    apply_capture_hotkey(*app, "Shift+Cmd+K");
    ASSERT_EQ(fake.status_items.menus.size(), 1u);
    auto const& menu = fake.status_items.menus[0];
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0], (MenuEntry { MenuEntry::Kind::Item, "capture", "New Capture", "Shift+Cmd+K" }));
    EXPECT_EQ(menu[1].id, "open");
    EXPECT_EQ(menu[2].kind, MenuEntry::Kind::Separator);
    EXPECT_EQ(menu[3], (MenuEntry { MenuEntry::Kind::Item, "quit", "Quit Quillmere", std::nullopt }));

    // Unchanged text: not rebuilt.
    apply_capture_hotkey(*app, "Shift+Cmd+K");
    EXPECT_EQ(fake.status_items.menus.size(), 1u);
}

// The chain the program runs on: the page saves a shortcut, capture
// re-registers it and the tray's menu shows it, with no feature calling
// another.
TEST_F(SettingsFollowUp, ASavedShortcutReachesTheTrayThroughCapture)
{
    app->state().get<TrayState>()->labels = TrayLabels { "New Capture", "Open Quillmere", "Quit Quillmere" };
    ASSERT_TRUE(set(Json { { "captureHotkey", "Ctrl+Alt+K" } }).ok);
    EXPECT_TRUE(fake.status_items.menus.empty()) << "re-bound on the main thread, not the writer's";
    fake.main.run_pending();
    EXPECT_EQ(fake.shortcuts.calls, std::vector<std::string> { "register Ctrl+Alt+K" });
    ASSERT_EQ(fake.status_items.menus.size(), 1u);
    EXPECT_EQ(fake.status_items.menus.back()[0].accelerator, "Ctrl+Alt+K");

    // A shortcut another program holds: the menu shows none.
    fake.shortcuts.taken.insert("Ctrl+Alt+J");
    ASSERT_TRUE(set(Json { { "captureHotkey", "Ctrl+Alt+J" } }).ok);
    fake.main.run_pending();
    ASSERT_EQ(fake.status_items.menus.size(), 2u);
    EXPECT_EQ(fake.status_items.menus.back()[0].accelerator, std::nullopt);
}

// Every writer publishes, the export remembering its folder included, and
// subscribers learn what was there before.
TEST_F(SettingsFollowUp, EveryWriteIsPublishedWithBeforeAndAfter)
{
    std::vector<SettingsChange> seen;
    app->state().topics.settings_changed.subscribe([&](SettingsChange const& change) { seen.push_back(change); });
    ASSERT_TRUE(set(Json { { "theme", "dark" } }).ok);
    // As the export writes, on a worker: the main thread never takes the lock.
    std::thread([&] {
        auto guard = lock_ws(*app->state().ws.get());
        ASSERT_TRUE(guard);
        EXPECT_TRUE(write_settings(*app, guard->workspace(), Json { { "exportFolder", "/tmp/out" } }));
        EXPECT_FALSE(write_settings(*app, guard->workspace(), Json { { "zoom", 55 } })) << "refused";
    }).join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].before.theme, "system");
    EXPECT_EQ(seen[0].after.theme, "dark");
    EXPECT_EQ(seen[1].before.export_folder, std::nullopt);
    EXPECT_EQ(seen[1].after.export_folder, "/tmp/out");
    EXPECT_EQ(seen[1].after.theme, "dark");

    fake.main.run_pending();
    auto events = fake.views.events_named("settings-changed");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].payload["exportFolder"], "/tmp/out");
}

TEST(Topic, ASubscriberMayPublishAndSubscribeFromInside)
{
    Topic<int> topic;
    std::vector<int> heard;
    topic.subscribe([&](int n) {
        heard.push_back(n);
        if (n == 1) {
            topic.subscribe([&](int m) { heard.push_back(100 + m); });
            topic.publish(2);
        }
    });
    topic.publish(1);
    // The one added during the first round hears only what follows it.
    EXPECT_EQ(heard, (std::vector<int> { 1, 2, 102 }));
}

TEST(Accelerator, TheSettingsRule)
{
    for (auto text : { "Alt+Space", "Shift+Cmd+K", "Ctrl+Alt+Shift+Cmd+0", "F13", "Shift+F2", "Cmd+BracketLeft", "F1", "F20", "Ctrl+Quote" })
        EXPECT_TRUE(is_valid_accelerator(text)) << text;
    for (auto text : { "Cmd+Shift+K", "Shift+K", "K", "Cmd+k", "Cmd+F21", "Cmd+F05", "Alt+Ctrl+Space", "Cmd+Cmd+K", "Cmd+", "Cmd + K", "", "F0", "Ctrl+Enter" })
        EXPECT_FALSE(is_valid_accelerator(text)) << text;
}

}
}
