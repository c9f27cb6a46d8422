// What the host decides when the user closes, moves or resizes a window, on the fake platform.

#include <filesystem>

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app/builtins.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "app/window_events.hpp"
#include "app/window_state.hpp"
#include "support/fixtures.hpp"

namespace qm::app::test {
namespace {

// The capture window is registered on the fake platform before the App is built, so it exists when
// the tests close it.
class WindowEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.windows.windows["capture"] = {};
        app = std::make_unique<App>(fake.platform());
    }
    // Waiting for the app's tasks before destroying it lets background writes finish while the
    // temporary folder still exists; dir is declared first, so it is destroyed last.
    void TearDown() override
    {
        app->wait_for_tasks();
        app.reset();
    }

    std::string state_file() const { return dir / ".window-state.json"; }

    qm::test::TempDir dir;
    fake::FakePlatform fake;
    std::unique_ptr<App> app;
};

// Each close request is delivered to that window's page; main and capture report themselves kept
// and only hide, while other windows are left for the platform to close.
TEST_F(WindowEventsTest, ThePageHearsEveryCloseAndOnlyOtherWindowsReallyClose)
{
    WindowEvents events(*app, state_file());
    struct Case {
        std::string label;
        bool kept;
        bool hidden;
    } const cases[] = {
        { "main", true, true },     // the main window only hides
        { "capture", true, true },  // the panel is not closable
        { "export-1", false, false }, // the platform closes it
    };
    for (auto const& c : cases) {
        fake.windows.windows[c.label].visible = true;
        auto heard = fake.views.events_named(k_close_requested_event).size();
        EXPECT_EQ(events.close_requested(c.label), c.kept) << c.label;
        auto delivered = fake.views.events_named(k_close_requested_event);
        ASSERT_EQ(delivered.size(), heard + 1) << c.label;
        EXPECT_EQ(delivered.back().target, EventTarget::to(c.label));
        EXPECT_EQ(fake.windows.windows[c.label].visible, !c.hidden) << c.label;
    }
}

// Moves are kept in memory and written only when the main window closes or on flush.
TEST_F(WindowEventsTest, GeometryIsWrittenOnCloseAndAtTheEndNeverWhileMoving)
{
    WindowEvents events(*app, state_file());
    WindowGeometry first { 10, 20, 900, 600, false };
    WindowGeometry last { 40, 50, 1000, 700, true };
    events.geometry_changed("main", first);
    events.geometry_changed("main", last);
    app->wait_for_tasks();
    // Two moves and finished tasks still leave no file on disk.
    EXPECT_FALSE(std::filesystem::exists(state_file()));

    (void)events.close_requested("main");
    app->wait_for_tasks();
    EXPECT_EQ(load_window_state(state_file(), "main"), last);
    // A fresh WindowEvents reads the saved geometry back from the file.
    EXPECT_EQ(WindowEvents(*app, state_file()).saved("main"), last);

    // The panel and the export windows are never kept; the main window's next move waits for the end.
    events.geometry_changed("capture", first);
    (void)events.close_requested("capture");
    events.geometry_changed("export-2", first);
    (void)events.close_requested("export-2");
    events.geometry_changed("main", first);
    app->wait_for_tasks();
    // Only the main window has an entry, and its later move is not yet written.
    EXPECT_EQ(parse_window_states(qm::test::read_file(state_file())).size(), 1u);
    EXPECT_EQ(load_window_state(state_file(), "main"), last);
    events.flush();
    EXPECT_EQ(load_window_state(state_file(), "main"), first);
}

// With no state path, geometry is neither kept nor written, and the folder stays empty.
TEST_F(WindowEventsTest, WithoutAFileNothingIsKeptOrWritten)
{
    WindowEvents events(*app, std::nullopt);
    events.geometry_changed("main", { 1, 2, 800, 500, false });
    (void)events.close_requested("main");
    events.flush();
    app->wait_for_tasks();
    EXPECT_EQ(events.saved("main"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}
}
