// The watcher's batch handling and its debouncer, on fake batches and a fake clock.

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/watcher.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Paths = std::optional<std::vector<std::string>>; // none: nothing is sent

// Builds a batch with one non-rescan event per path, in the given order, so duplicates and order
// reach the handler unchanged; the vector is taken by value so each string can be moved into its
// event.
WatchBatch changes(std::vector<std::string> paths)
{
    WatchBatch batch;
    for (auto& path : paths)
        batch.events.push_back({ { std::move(path) }, false });
    return batch;
}

// Runs one batch through on_watch_events against the host fixture's app and reports what, if
// anything, reached the views.
class WatchEvents : public HostFixture {
protected:
    // A fresh app for each test keeps events and state from one test out of the next.
    void SetUp() override { make_app(); }

    // What one batch sends, given the registry's records as ages before now.
    Paths handle(WatchBatch const& batch, std::vector<std::pair<std::string, std::chrono::milliseconds>> records = {})
    {
        // A new registry on every call keeps one case's own-write records away from the others.
        auto registry = std::make_shared<OwnWriteRegistry>();
        // Each record is stamped its age before the fake clock's now, so a negative age puts the
        // stamp in the future: -500ms stamps it 500 ms after now.
        for (auto const& [key, age] : records)
            record_own_write(*registry, key, fake.clock.now() - age);
        // Two roots are given, the configured path and a canonical one, and the cases expect a
        // change under either to map to the same relative path.
        WatchContext context { app.get(), { "/home/u/Notes", "/data/u/Notes" }, registry };
        // Counting first lets the helper tell a new event apart from events already sent during
        // set-up.
        auto before = fake.views.events().size();
        on_watch_events(context, batch);
        // Work the handler queued on the fake main loop runs here; without it, an event posted
        // there would not yet appear in the views.
        fake.main.run_pending();
        auto events = fake.views.events();
        // No new event becomes nullopt, which is how the cases say nothing was sent, as distinct
        // from an empty path list.
        if (events.size() == before)
            return std::nullopt;
        // A second event fails the test, but the last one is still checked and returned.
        EXPECT_EQ(events.size(), before + 1) << "one event per batch at most";
        auto const& sent = events.back();
        EXPECT_EQ(sent.event, "workspace-changed");
        EXPECT_EQ(sent.target, EventTarget::all());
        return sent.payload["paths"].get<std::vector<std::string>>();
    }
};

// Each case is one batch, optional own-write records and the exact relative paths expected, or
// nullopt when no event may be sent at all.
TEST_F(WatchEvents, OneBatchBecomesOneEventOfWhatOthersChanged)
{
    using V = std::vector<std::string>;
    struct Case {
        char const* what;
        WatchBatch batch;
        std::vector<std::pair<std::string, std::chrono::milliseconds>> records;
        Paths sent;
    };
    std::string const nfd = "Cafe\xcc\x81.md";
    std::string const nfc = "Caf\xc3\xa9.md";
    // A record 2900 ms old hides a.md while one 3000 ms old does not, so the window ends just
    // below 3 s; a record for P does not hide Pa/r.md, so covering goes by whole segments, and a
    // record keyed by the root's empty name is never tried.
    Case const cases[] = {
        { "a foreign change", changes({ "/home/u/Notes/a.md" }), {}, V { "a.md" } },
        { "order of first report, once each", changes({ "/home/u/Notes/b.md", "/home/u/Notes/a.md", "/home/u/Notes/b.md" }), {}, V { "b.md", "a.md" } },
        { "under the canonical root", changes({ "/data/u/Notes/x/y.md" }), {}, V { "x/y.md" } },
        { "slashes doubled", changes({ "/home/u//Notes/x//y.md/" }), {}, V { "x/y.md" } },
        { "outside both roots", changes({ "/home/u/Other/a.md", "/home/u/Notes2/a.md" }), {}, std::nullopt },
        { "the root itself", changes({ "/home/u/Notes" }), {}, std::nullopt },
        { "hidden segments", changes({ "/home/u/Notes/.quillmere/state.json", "/home/u/Notes/x/.DS_Store", "/home/u/Notes/.a/b.md" }), {}, std::nullopt },
        { "decomposed names in NFC", changes({ "/home/u/Notes/" + nfd }), {}, V { nfc } },
        { "a name that is not UTF-8 drops only itself", changes({ "/home/u/Notes/bad\xff.md", "/home/u/Notes/ok.md" }), {}, V { "ok.md" } },
        { "own write under 3 s", changes({ "/home/u/Notes/a.md" }), { { "a.md", 2900ms } }, std::nullopt },
        { "a record that tells nothing covers nothing below it", changes({ "/home/u/Notes/P/Q/r.md" }), { { "P", 100ms } }, V { "P/Q/r.md" } },
        { "own write stamped after now", changes({ "/home/u/Notes/a.md" }), { { "a.md", -500ms } }, std::nullopt },
        { "own write 3 s old or more", changes({ "/home/u/Notes/a.md" }), { { "a.md", 3000ms } }, V { "a.md" } },
        { "a sibling's record does not cover", changes({ "/home/u/Notes/Pa/r.md" }), { { "P", 100ms } }, V { "Pa/r.md" } },
        { "the root's empty key is never tried", changes({ "/home/u/Notes/a.md" }), { { "", 10ms } }, V { "a.md" } },
        { "no events", WatchBatch {}, {}, std::nullopt },
    };
    // Each case calls handle afresh with its own records, and c.what names the case that failed.
    for (auto const& c : cases)
        EXPECT_EQ(handle(c.batch, c.records), c.sent) << c.what;
}

// A rescan or an error turns the whole batch into one event with an empty path list, which
// ordinary changes never yield.
TEST_F(WatchEvents, RescansAndErrorsAskForAFullReload)
{
    auto batch = changes({ "/home/u/Notes/a.md", "/home/u/Notes/b.md" });
    // Putting the rescan between two ordinary changes shows the changes around it are not listed
    // alongside it.
    batch.events.insert(batch.events.begin() + 1, WatchEvent { { "/home/u/Notes" }, true });
    EXPECT_EQ(handle(batch), std::vector<std::string> {});

    // A batch holding only an error and no events still sends the empty list rather than nothing.
    WatchBatch errors;
    errors.errors = { "/home/u/Notes/x: No space left on device (os error 28)" };
    EXPECT_EQ(handle(errors), std::vector<std::string> {});
}

// The own-write rule against what the path holds: a recent record that says
// what the write left is the application's only while that is still there.
TEST(OwnWriteRule, ARecentRecordOfThePathItselfDecidesByWhatItHolds)
{
    using Outcome = OwnWriteOutcome;
    // A fixed instant of 100 s leaves room to subtract ages of up to 10 s.
    auto const now = Clock::TimePoint(100s);
    // One registry entry: its key, how long before now it was written and what that write left
    // behind.
    struct Record {
        std::string key;
        std::chrono::milliseconds age;
        Outcome outcome;
    };
    // holds is the callback's answer when asked, and nullopt means the rule must reach its verdict
    // without asking; own is the expected verdict.
    struct Case {
        char const* what;
        std::vector<Record> records;
        std::optional<bool> holds; // none: must not be asked
        bool own;
    };
    // The folder record P at 100 ms decides for P/Q/a.md even though the file's own record is 10 s
    // old, and the callback then gets under "Q/a.md"; when both P and P/a.md are recent, the
    // file's own record decides and a failure there is final.
    Case const cases[] = {
        { "the saved bytes are still there", { { "a.md", 100ms, Outcome::bytes("mine") } }, true, true },
        { "another program wrote right after the save", { { "a.md", 100ms, Outcome::bytes("mine") } }, false, false },
        { "a rename's old name came back", { { "a.md", 100ms, Outcome::absent() } }, false, false },
        { "a record that tells nothing passes within the window", { { "a.md", 2900ms, Outcome::unknown() } }, std::nullopt, true },
        { "a record 3 s old is not looked at", { { "a.md", 3000ms, Outcome::bytes("mine") } }, std::nullopt, false },
        { "a folder's record does not cover a file whose own record fails",
            { { "P", 100ms, Outcome::empty_folder() }, { "P/a.md", 100ms, Outcome::bytes("mine") } }, false, false },
        { "below a folder recorded a moment ago, what the folder left decides",
            { { "P/Q/a.md", 10s, Outcome::bytes("mine") }, { "P", 100ms, Outcome::empty_folder() } }, true, true },
        { "another program's file inside a folder just made",
            { { "P/Q/a.md", 10s, Outcome::bytes("mine") }, { "P", 100ms, Outcome::empty_folder() } }, false, false },
        { "a record that tells nothing covers nothing below it",
            { { "P/a.md", 10s, Outcome::bytes("mine") }, { "P", 100ms, Outcome::unknown() } }, std::nullopt, false },
        { "a folder's record 3 s old is not looked at",
            { { "P/a.md", 10s, Outcome::bytes("mine") }, { "P", 3000ms, Outcome::empty_folder() } }, std::nullopt, false },
    };
    for (auto const& c : cases) {
        OwnWriteRegistry registry;
        for (auto const& record : c.records)
            record_own_write(registry, record.key, record.outcome, now - record.age);
        // The path changed is the longest recorded; the deciding record the nearest recent one.
        auto const& changed = *std::max_element(c.records.begin(), c.records.end(),
            [](Record const& a, Record const& b) { return a.key.size() < b.key.size(); });
        auto const& decides = c.records.back();
        // The changed key minus the deciding key and its slash: changed "P/Q/a.md" with deciding
        // "P" gives "Q/a.md", and equal keys give "".
        std::string const below = changed.key == decides.key ? "" : changed.key.substr(decides.key.size() + 1);
        bool asked = false;
        // The callback notes that it was asked, checks it received the deciding record's outcome
        // and relative part, and answers holds, or true where it should not have been reached.
        bool own = is_own_write(registry, changed.key, now, [&](Outcome const& outcome, std::string_view under) {
            asked = true;
            EXPECT_EQ(outcome, decides.outcome) << c.what;
            EXPECT_EQ(under, below) << c.what;
            return c.holds.value_or(true);
        });
        EXPECT_EQ(own, c.own) << c.what;
        // Asking exactly when holds is set checks that old records and unknown outcomes are
        // settled without looking at the disk.
        EXPECT_EQ(asked, c.holds.has_value()) << c.what;
    }
}

// file_holds compares what a path on disk holds with a recorded outcome.
TEST(OwnWriteRule, WhatAFileHoldsIsReadWithoutFollowingOrWaiting)
{
    using Outcome = OwnWriteOutcome;
    qm::test::TempDir dir;
    auto at = [&](std::string const& name) { return dir / name; };
    qm::test::write_file(dir / "mine.md", "mine");
    qm::test::write_file(dir / "longer.md", "mine and more");
    qm::test::write_file(dir / "other.md", "mind");
    std::filesystem::create_directory(dir / "folder.md");
    // The link points at a file whose bytes match, so the false result below shows the link is not
    // followed.
    ASSERT_EQ(::symlink("mine.md", at("link.md").c_str()), 0);
    // Opening a FIFO for reading blocks until a writer appears, so the pipe case checks that
    // file_holds answers false without waiting.
    ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);
    // Bytes must match in size and content, absent holds where nothing is, even under a path that
    // is now a file, unknown holds even for a missing path, and empty_folder holds only for a
    // folder.
    struct Case {
        char const* name;
        Outcome outcome;
        bool holds;
    } const cases[] = {
        { "mine.md", Outcome::bytes("mine"), true },
        { "longer.md", Outcome::bytes("mine"), false },
        { "other.md", Outcome::bytes("mine"), false }, // same size, other bytes
        { "missing.md", Outcome::bytes("mine"), false },
        { "missing.md", Outcome::absent(), true },
        { "mine.md/under.md", Outcome::absent(), true }, // a file where a folder was
        { "mine.md", Outcome::absent(), false },
        { "link.md", Outcome::bytes("mine"), false },
        { "pipe.md", Outcome::bytes(""), false },
        { "folder.md", Outcome::bytes(""), false },
        { "anything.md", Outcome::unknown(), true },
        { "folder.md", Outcome::empty_folder(), true },
        { "mine.md", Outcome::empty_folder(), false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(file_holds(at(c.name), c.outcome), c.holds) << c.name;
}

// Below a recorded folder: what a folder carried whole held, each entry as
// it was, and nothing else.
TEST(OwnWriteRule, BelowAFolderOnlyItsEntriesAsTheyWereAreTheApplications)
{
    using Outcome = OwnWriteOutcome;
    qm::test::TempDir dir;
    std::filesystem::create_directories(dir / "F/sub");
    qm::test::write_file(dir / "F/kept.md", "kept");
    qm::test::write_file(dir / "F/sub/deep.md", "deep");
    qm::test::write_file(dir / "F/touched.md", "same");
    qm::test::write_file(dir / "F/gone.md", "gone");
    qm::test::write_file(dir / "F/.hidden", "h");
    // The recorded folder lists each entry below F by relative path in sorted order, the subfolder
    // itself included, and leaves out .hidden.
    auto moved = folder_as_it_is(fs::system_fs(), dir / "F");
    EXPECT_EQ(moved.kind, Outcome::Kind::Folder);
    EXPECT_THAT(moved.below, ::testing::ElementsAre(::testing::Key("gone.md"), ::testing::Key("kept.md"),
        ::testing::Key("sub"), ::testing::Key("sub/deep.md"), ::testing::Key("touched.md")));

    // Another program: the same bytes written again, a removal, a new file.
    std::this_thread::sleep_for(10ms);
    // After the 10 ms pause, touched.md rewritten with identical bytes is still expected not to
    // hold, so the record covers more than the bytes alone.
    qm::test::write_file(dir / "F/touched.md", "same");
    std::filesystem::remove(dir / "F/gone.md");
    qm::test::write_file(dir / "F/new.md", "new");
    struct Case {
        char const* below;
        bool holds;
    } const cases[] = {
        { "kept.md", true },
        { "sub", true },
        { "sub/deep.md", true },
        { "touched.md", false },
        { "gone.md", false },
        { "new.md", false },
        { "never.md", true }, // nothing was there and nothing is
    };
    // The three-argument form takes the recorded folder and the entry's path below it.
    for (auto const& c : cases)
        EXPECT_EQ(file_holds(dir / ("F/" + std::string(c.below)), moved, c.below), c.holds) << c.below;
    // A folder made empty by the application holds nothing of anyone's.
    EXPECT_FALSE(file_holds(dir / "F/kept.md", Outcome::empty_folder(), "kept.md"));
    // A name that never existed holds against an emptied folder, since nothing was there and
    // nothing is.
    EXPECT_TRUE(file_holds(dir / "F/never.md", Outcome::empty_folder(), "never.md"));
}

// The callback does nothing because these tests pull batches with take_due themselves.
class DebouncerTest : public ::testing::Test {
protected:
    fake::FakeClock clock;
    Debouncer debouncer { clock, [](WatchBatch const&) {} };

    // Flattens the paths of the next due batch in order, and is empty when nothing is due.
    std::vector<std::string> due_paths()
    {
        std::vector<std::string> paths;
        if (auto batch = debouncer.take_due(clock.now())) {
            for (auto& event : batch->events)
                paths.insert(paths.end(), event.paths.begin(), event.paths.end());
        }
        return paths;
    }
};

// Timeline: b at 0, a at 100, b again at 250; at 450 a has been quiet 350 ms and b 200 ms, so only
// a leaves, and at 550 b has been quiet 300 ms and leaves.
TEST_F(DebouncerTest, PathsLeaveOnceQuietInFirstSeenOrder)
{
    debouncer.changed("/r/b.md");
    clock.advance(100ms);
    debouncer.changed("/r/a.md");
    clock.advance(150ms);
    debouncer.changed("/r/b.md"); // b was seen first, but is busy again
    // At 250 ms a has been quiet only 150 ms, so nothing is due yet.
    EXPECT_TRUE(due_paths().empty());
    clock.advance(200ms); // a quiet for 350 ms, b for 200 ms
    EXPECT_EQ(due_paths(), std::vector<std::string> { "/r/a.md" });
    clock.advance(100ms);
    EXPECT_EQ(due_paths(), std::vector<std::string> { "/r/b.md" });
    // Once both have left, nothing else is pending.
    EXPECT_FALSE(debouncer.take_due(clock.now()));

    debouncer.changed("/r/d.md");
    debouncer.changed("/r/c.md");
    clock.advance(300ms);
    // Changed at the same instant, d and c leave together in the order first seen, not sorted.
    EXPECT_EQ(due_paths(), (std::vector<std::string> { "/r/d.md", "/r/c.md" }));
}

// A rescan absorbs changes made before and after it until it is delivered, so one rescan event
// replaces them.
TEST_F(DebouncerTest, ARescanCoversWhatCameBeforeItsDelivery)
{
    debouncer.changed("/r/a.md");
    debouncer.rescan();
    debouncer.changed("/r/b.md");
    clock.advance(300ms);
    auto batch = debouncer.take_due(clock.now());
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->events.size(), 1u);
    EXPECT_TRUE(batch->events[0].rescan);
    // The rescan took a and b with it, leaving nothing pending.
    EXPECT_FALSE(debouncer.take_due(clock.now()));
    // After the rescan left, changes count again.
    debouncer.changed("/r/c.md");
    clock.advance(300ms);
    EXPECT_EQ(due_paths(), std::vector<std::string> { "/r/c.md" });
}

TEST_F(DebouncerTest, ErrorsLeaveFirstAndTooManyPathsBecomeARescan)
{
    debouncer.changed("/r/a.md");
    debouncer.error("/r/x: Permission denied (os error 13)");
    // The error is due without the clock moving and leaves alone, with no events, while a.md stays
    // pending.
    auto errors = debouncer.take_due(clock.now());
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->errors.size(), 1u);
    EXPECT_TRUE(errors->events.empty());

    // One path more than k_max_pending collapses into a single rescan event instead of a list.
    for (size_t i = 0; i <= Debouncer::k_max_pending; ++i)
        debouncer.changed("/r/f" + std::to_string(i));
    clock.advance(300ms);
    auto batch = debouncer.take_due(clock.now());
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->events.size(), 1u);
    EXPECT_TRUE(batch->events[0].rescan);
}

}
}
