// Setup, the window lifecycle, the quit protocol and the capture panel's
// toggling, through the fake platform.

#include <thread>

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app/capture/panel.hpp"
#include "app/capture/state.hpp"
#include "app/desktop/state.hpp"
#include "app/export/state.hpp"
#include "app/update/state.hpp"
#include "app/lifecycle.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "app/desktop/family_state.hpp"
#include "app/setup.hpp"
#include "support/fixtures.hpp"

namespace qm::app::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test gets a fresh temporary folder, a fake platform and an App built on it. The fake
// outlives any one App, so a test can drop the App and build another while the fake keeps its
// records and its failure settings.
class Setup : public ::testing::Test {
protected:
    void SetUp() override { app = std::make_unique<App>(fake.platform()); }
    // Background tasks are waited for before the App is destroyed, so none of them runs against a
    // dead App. Tests also call this midway to rebuild the App.
    void TearDown() override
    {
        app->wait_for_tasks();
        app.reset();
    }

    // Home and the XDG configuration folder both point inside the temporary folder. The XDG path
    // is absolute, so the application folder is placed under config.
    SetupInputs inputs() const
    {
        SetupInputs made;
        made.environment.home = dir / "home";
        made.environment.xdg_config_home = dir / "config";
        return made;
    }
    // The expected application folder is the absolute XDG configuration folder plus the
    // application's folder name, the same rule app_config_dir follows.
    std::string folder() const { return dir / "config/app.quillmere.desktop"; }

    // Runs setup, answering its error (if any) and what it wrote to standard error.
    std::pair<tl::expected<void, std::string>, std::string> run(SetupInputs given)
    {
        ::testing::internal::CaptureStderr();
        // Standard error is captured around setup alone, so the second member holds exactly the
        // lines setup printed.
        auto done = setup_app(*app, std::move(given));
        return { done, ::testing::internal::GetCapturedStderr() };
    }

    qm::test::TempDir dir;
    fake::FakePlatform fake;
    std::unique_ptr<App> app;
};

TEST_F(Setup, AFreshAccountGetsItsPathsStatesPanelItemAndShortcutAndNoFile)
{
    auto [done, err] = run(inputs());
    ASSERT_TRUE(done) << done.error();
    // There are exactly two log lines, the library folder and the settings file, and both sit in
    // the application folder.
    EXPECT_EQ(err, "[quillmere] library: " + folder() + "/Notes\n[quillmere] settings: " + folder() + "/settings.json\n");
    // Nothing is created: not even the application folder.
    EXPECT_FALSE(std::filesystem::exists(folder()));
    auto& state = app->state();
    // Every state setup installs must be present, including the updater and support states, whose
    // configurations stay empty because no gate was passed.
    EXPECT_TRUE(state.ws.get() && state.watch_slot.get() && state.get<Exports>() && state.get<HotkeyState>() && state.get<CapturePanelState>()
        && state.get<UpdaterState>() && state.get<SupportState>() && state.get<ProgramLocation>() && state.get<TrayState>());
    EXPECT_FALSE(state.get<UpdaterState>()->config);
    EXPECT_FALSE(state.get<SupportState>()->config);
    EXPECT_EQ(state.get<Exports>()->job_counter.load(), 0u);
    // The watcher waits for the workspace folder.
    EXPECT_EQ(fake.tree_watch.starts(), 0u);

    ASSERT_EQ(fake.windows.panels.size(), 1u);
    auto const& panel = fake.windows.panels[0];
    EXPECT_EQ(panel.label, "capture");
    EXPECT_EQ(panel.page, "capture.html");
    EXPECT_EQ(panel.title, "Quillmere");
    EXPECT_EQ(panel.width, 560);
    EXPECT_EQ(panel.height, 96);
    EXPECT_EQ(panel.corner_radius, 16.0);
    EXPECT_EQ(fake.windows.is_visible("capture"), false);

    ASSERT_EQ(fake.status_items.created.size(), 1u);
    auto const& item = fake.status_items.created[0];
    EXPECT_EQ(item.id, "quillmere");
    // 5184 bytes is a 36 by 36 picture at four bytes per pixel, the drawn mask checked in the
    // startup tests.
    EXPECT_EQ(item.icon.size(), 5184u);
    EXPECT_TRUE(item.icon_as_template);
    EXPECT_FALSE(item.menu_on_left_click);
    EXPECT_TRUE(fake.status_items.menus.empty()); // no labels yet, no menu

    EXPECT_EQ(fake.shortcuts.calls, std::vector<std::string> { "register Alt+Space" });
    // The hotkey text is guarded by its state's mutex, so it is read under the lock.
    std::lock_guard lock(state.get<HotkeyState>()->mutex);
    EXPECT_EQ(state.get<HotkeyState>()->text, "Alt+Space");
}

TEST_F(Setup, TheShortcutComesFromTheSettingsOrQuietlyFromTheDefault)
{
    // A captureHotkey value in the settings file replaces the default shortcut.
    qm::test::write_file(folder() + "/settings.json", R"({"captureHotkey": "Ctrl+Shift+K"})");
    auto [done, err] = run(inputs());
    ASSERT_TRUE(done);
    EXPECT_EQ(fake.shortcuts.calls, std::vector<std::string> { "register Ctrl+Shift+K" });

    // A folder where the settings file belongs cannot be read: the default, silently.
    Setup::TearDown();
    fake.shortcuts.calls.clear();
    app = std::make_unique<App>(fake.platform());
    std::filesystem::remove(folder() + "/settings.json");
    // A directory at the settings file's path makes reading fail even though something exists
    // there.
    std::filesystem::create_directories(folder() + "/settings.json");
    auto [again, lines] = run(inputs());
    ASSERT_TRUE(again);
    EXPECT_EQ(fake.shortcuts.calls, std::vector<std::string> { "register Alt+Space" });
    // No line may follow the settings line, because a read error would have added a third
    // "[quillmere]" line right after it.
    EXPECT_THAT(lines, ::testing::Not(HasSubstr("settings.json\n[")));
    // Only the library and settings lines are printed, two newlines in all.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

TEST_F(Setup, TheFamilyFirstSeenDateIsRecordedOnceWhenSupportIsConfigured)
{
    auto family = dir / "home/.local/share/app.keld.family";
    auto with_support = [&] {
        auto made = inputs();
        // A support configuration is what makes setup record the family state in the given folder.
        made.support = SupportConfig { "https://keld.example/", family };
        return made;
    };
    ASSERT_TRUE(run(with_support()).first);
    auto recorded = Json::parse(qm::test::read_file(family + "/state.json"));
    // This is whole days since the epoch on the system clock, the same day number date_of_day
    // turns into the recorded text.
    auto today = std::chrono::duration_cast<std::chrono::days>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(recorded["firstSeen"], date_of_day(today));
    EXPECT_TRUE(app->state().get<SupportState>()->config);

    // A stored date stays, and the file is not rewritten.
    qm::test::write_file(family + "/state.json", "{\"firstSeen\": \"2001-02-03\"}");
    // The family file lives in the temporary folder, not in the App, so it survives TearDown and
    // the rebuild.
    TearDown();
    app = std::make_unique<App>(fake.platform());
    ASSERT_TRUE(run(with_support()).first);
    // The file must be byte-for-byte equal: the stored date is kept, and the file is neither
    // reformatted nor rewritten.
    EXPECT_EQ(qm::test::read_file(family + "/state.json"), "{\"firstSeen\": \"2001-02-03\"}");

    // Without a support configuration the folder is not touched.
    std::filesystem::remove_all(family);
    TearDown();
    app = std::make_unique<App>(fake.platform());
    ASSERT_TRUE(run(inputs()).first);
    EXPECT_FALSE(std::filesystem::exists(family));
}

TEST_F(Setup, AFamilyFileThatCannotBeWrittenIsReportedAndSetupGoesOn)
{
    auto blocker = dir / "home/.local/share/app.keld.family";
    // A plain file where the family folder belongs makes writing the state fail.
    qm::test::write_file(blocker, "a file where the folder belongs");
    auto given = inputs();
    given.support = SupportConfig { "https://keld.example/", blocker };
    auto [done, err] = run(std::move(given));
    ASSERT_TRUE(done);
    // The failure is printed as a support line after the earlier lines, and setup still goes on to
    // build the tray state.
    EXPECT_THAT(err, HasSubstr("\n[quillmere] support: "));
    EXPECT_TRUE(app->state().get<TrayState>());
}

TEST_F(Setup, APanelFailureStopsAndAMissingItemDoesNot)
{
    // A status-item failure is only logged. Setup still succeeds and still registers the shortcut.
    fake.status_items.failure = "no tray";
    auto [done, err] = run(inputs());
    ASSERT_TRUE(done);
    EXPECT_THAT(err, HasSubstr("[quillmere] status-bar item not created: no tray\n"));
    EXPECT_EQ(fake.shortcuts.calls, std::vector<std::string> { "register Alt+Space" });

    TearDown();
    // A panel failure, by contrast, ends setup with an error that carries the platform's message.
    fake.windows.panel_failure = "no window";
    app = std::make_unique<App>(fake.platform());
    auto [failed, lines] = run(inputs());
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error(), HasSubstr("no window"));
}

// Lifecycle tests start from a completed setup with the window operation log emptied, so each test
// sees only its own operations.
class Lifecycle : public Setup {
protected:
    void SetUp() override
    {
        Setup::SetUp();
        ASSERT_TRUE(run(inputs()).first);
        fake.windows.operations.clear();
    }
};

TEST_F(Lifecycle, RunEvents)
{
    // Reopening with the main window minimized restores it in the order unminimize, show, focus.
    RunEvent reopen { RunEvent::Kind::Reopen, std::nullopt, "" };
    fake.windows.windows["main"].minimized = true;
    EXPECT_EQ(on_run_event(*app, reopen), RunAnswer::Proceed);
    EXPECT_THAT(fake.windows.operations, ElementsAre("unminimize main", "show main", "focus main"));

    struct Case {
        RunEvent event;
        RunAnswer answer;
        std::vector<std::string> operations;
    };
    // An exit request without a code is prevented, while one with code 0 goes ahead. Closing main
    // hides it and refuses the close, and other windows such as export-3 close normally.
    Case const cases[] = {
        { { RunEvent::Kind::ExitRequested, std::nullopt, "" }, RunAnswer::Prevent, {} },
        { { RunEvent::Kind::ExitRequested, 0, "" }, RunAnswer::Proceed, {} },
        { { RunEvent::Kind::CloseRequested, std::nullopt, "main" }, RunAnswer::Prevent, { "hide main" } },
        { { RunEvent::Kind::CloseRequested, std::nullopt, "export-3" }, RunAnswer::Proceed, {} },
        { { RunEvent::Kind::Other, std::nullopt, "main" }, RunAnswer::Proceed, {} },
    };
    for (auto const& c : cases) {
        fake.windows.operations.clear();
        EXPECT_EQ(on_run_event(*app, c.event), c.answer);
        EXPECT_EQ(fake.windows.operations, c.operations);
    }
    // The close case has left main hidden rather than destroyed.
    EXPECT_FALSE(fake.windows.windows["main"].visible);

    // Without a main window the close is still refused, and reopening does nothing.
    fake.windows.windows.erase("main");
    fake.windows.operations.clear();
    // A close of main is refused even when no main window exists, and no window operation is
    // attempted.
    EXPECT_EQ(on_run_event(*app, { RunEvent::Kind::CloseRequested, std::nullopt, "main" }), RunAnswer::Prevent);
    EXPECT_EQ(on_run_event(*app, reopen), RunAnswer::Proceed);
    EXPECT_TRUE(fake.windows.operations.empty());
}

TEST_F(Lifecycle, QuitAsksThePageThenTheWatchdogEndsTheProcess)
{
    // This counts the messages sent so far, so that only those sent by the quit request are
    // compared.
    auto const earlier = fake.views.sent().size();
    request_quit(*app);
    auto asked = fake.views.events_named("quit-requested");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].target, EventTarget::to("main"));
    EXPECT_TRUE(asked[0].payload.is_null());
    // The marker behind the keys still on their way follows the event, to the main page only.
    auto const sent = fake.views.sent();
    // The slice after the earlier count holds exactly the event and then the marker, in that
    // order.
    EXPECT_THAT(std::vector(sent.begin() + std::ptrdiff_t(earlier), sent.end()), ElementsAre("event quit-requested", "input marker main"));
    // The watchdog thread must be asleep on the fake clock before time is advanced, or the advance
    // could pass before it starts waiting.
    ASSERT_TRUE(fake.clock.wait_for_sleepers(1));
    EXPECT_TRUE(fake.process.exit_requests.empty());

    // 2999 ms leaves the watchdog short of its deadline. The next millisecond reaches 3000 ms,
    // when it posts an exit with code 0.
    fake.clock.advance(2999ms);
    fake.clock.advance(1ms);
    ASSERT_TRUE(fake.clock.wait_for_sleepers(1)); // asleep again, after posting the exit
    {
        // The watchdog fills these lists from its own thread, so they are read under the fake
        // process's mutex.
        std::lock_guard lock(fake.process.mutex);
        EXPECT_EQ(fake.process.exit_requests, std::vector<int> { 0 });
        EXPECT_TRUE(fake.process.immediate_exits.empty());
    }
    // A loop that never gets to the exit: the process ends anyway.
    fake.clock.advance(2s);
    // The immediate exit comes from the watchdog thread, so the test polls under the lock with a
    // 20-second real-time cap instead of assuming it has already happened.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        {
            std::lock_guard lock(fake.process.mutex);
            if (!fake.process.immediate_exits.empty())
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    std::lock_guard lock(fake.process.mutex);
    EXPECT_EQ(fake.process.immediate_exits, std::vector<int> { 0 });
}

TEST_F(Lifecycle, QuitWithoutAMainWindowExitsAtOnce)
{
    // Without main there is no page to ask, so no event or marker is sent and an exit is requested
    // at once.
    fake.windows.windows.erase("main");
    auto const earlier = fake.views.sent().size();
    request_quit(*app);
    EXPECT_EQ(fake.views.sent().size(), earlier);
    EXPECT_EQ(fake.process.exit_requests, std::vector<int> { 0 });

    // The loop is gone as well: the process ends at once.
    fake.process.loop_gone = true;
    request_quit(*app);
    EXPECT_EQ(fake.process.immediate_exits, std::vector<int> { 0 });
}

TEST_F(Lifecycle, TheShortcutAndALeftClickToggleThePanel)
{
    auto& panel = fake.windows.windows["capture"];
    // The panel goes to the work area's origin, centred across and a fifth down: 100 + (1280 −
    // 560) / 2 = 460 and 50 + 800 / 5 = 210.
    fake.windows.work_area = Rect { 100, 50, 1280, 800 };
    on_capture_shortcut(*app, true);
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(panel.x, 460);
    EXPECT_EQ(panel.y, 210);
    // The move comes before the show, so the panel appears in its new place. focus_view then gives
    // the page the keyboard.
    EXPECT_THAT(fake.windows.operations, ElementsAre("move capture", "show capture", "focus capture", "focus_view capture"));
    auto shown = fake.views.events_named("capture-shown");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].target, EventTarget::to("capture"));

    // The flag tells a press from a release, and only a press toggles. The release here leaves the
    // panel shown, and the next press hides it.
    on_capture_shortcut(*app, false);
    EXPECT_TRUE(panel.visible);
    on_capture_shortcut(*app, true);
    EXPECT_FALSE(panel.visible);

    // The status-bar item: only a left click, on release.
    auto const& item = fake.status_items.created.at(0);
    // Only a left-button release toggles the panel. A right click and a left press leave the
    // hidden panel hidden.
    TrayIconEvent right { TrayIconEvent::Kind::Click, TrayIconEvent::Button::Right, TrayIconEvent::ButtonState::Up };
    TrayIconEvent press { TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Down };
    TrayIconEvent click { TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, TrayIconEvent::ButtonState::Up };
    item.on_icon_event(right);
    item.on_icon_event(press);
    EXPECT_FALSE(panel.visible);
    item.on_icon_event(click);
    EXPECT_TRUE(panel.visible);

    // From another thread the toggle waits for the main thread.
    std::thread([&] { toggle_capture(*app); }).join();
    EXPECT_TRUE(panel.visible);
    fake.main.run_pending();
    EXPECT_FALSE(panel.visible);
}

}
}
