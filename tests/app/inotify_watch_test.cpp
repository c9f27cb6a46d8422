// The real notifier on temp folders; "another program" is a spawned sh.

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "app/platform/linux/inotify_watch.hpp"
#include "app/watcher.hpp"
#include "file_writes.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Runs a shell command in `dir`, as another program would.
void other_program(std::string const& dir, std::string const& script)
{
    std::string command = "cd '" + dir + "' && " + script;
    ASSERT_EQ(std::system(command.c_str()), 0) << script;
}

// Polls a condition until it holds or the limit passes.
template<typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 15s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class RecordingSink final : public ChangeSink {
public:
    void changed(std::string const& path) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.push_back(path);
        if (path != m_hold_at)
            return;
        // Keeps the notifier inside its read until released.
        m_holding = true;
        m_released.wait(lock, [&] { return !m_holding; });
    }
    // The next report of `path` blocks the notifier until `release`.
    void hold_at(std::string path)
    {
        std::lock_guard lock(m_mutex);
        m_hold_at = std::move(path);
    }
    bool holding() const
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
            m_hold_at.clear();
        }
        m_released.notify_all();
    }
    void rescan() override { ++m_rescans; }
    void error(std::string const& message) override
    {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(message);
    }

    bool saw(std::string const& path) const
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_changed.begin(), m_changed.end(), path) != m_changed.end();
    }
    int rescans() const { return m_rescans.load(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::string m_hold_at;
    bool m_holding = false;
    std::vector<std::string> m_changed;
    std::vector<std::string> m_errors;
    std::atomic<int> m_rescans { 0 };
};

class Notifier : public ::testing::Test {
protected:
    void start()
    {
        auto started = service.watch(root, sink);
        ASSERT_TRUE(started) << started.error();
        watch = std::move(*started);
        ASSERT_TRUE(eventually([&] { return inotify().walked(); }));
    }
    gtk::InotifyWatch& inotify() { return dynamic_cast<gtk::InotifyWatch&>(*watch); }
    // A test that failed while the notifier was held lets it go, or stopping it would wait forever.
    void TearDown() override { sink.release(); }

    qm::test::TempDir dir;
    std::string root = dir.path();
    gtk::InotifyWatchService service;
    RecordingSink sink;
    std::unique_ptr<TreeWatch> watch;
};

TEST_F(Notifier, ARootThatCannotBeWatchedFailsTheStart)
{
    auto started = service.watch(root + "/missing", sink);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error(), ::testing::HasSubstr(root + "/missing"));
}

TEST_F(Notifier, ANewFolderAndWhatAppearsInItAreBothReported)
{
    start();
    other_program(root, "mkdir N && sleep 0.02 && printf x > N/f.md");
    other_program(root, "mkdir -p D/deep && printf x > D/deep/g.md");
    EXPECT_TRUE(eventually([&] { return sink.saw(root + "/N") && sink.saw(root + "/N/f.md"); }));
    EXPECT_TRUE(eventually([&] { return sink.saw(root + "/D/deep/g.md"); }));
    // The new folders are watched from now on.
    other_program(root, "printf y > D/deep/h.md");
    EXPECT_TRUE(eventually([&] { return sink.saw(root + "/D/deep/h.md"); }));
}

TEST_F(Notifier, AMovedFolderIsReportedUnderItsNewName)
{
    other_program(root, "mkdir A && printf x > A/x.md");
    start();
    other_program(root, "mv A B");
    ASSERT_TRUE(eventually([&] { return sink.saw(root + "/B"); }));
    other_program(root, "printf y >> B/x.md");
    EXPECT_TRUE(eventually([&] { return sink.saw(root + "/B/x.md"); }));
    EXPECT_FALSE(sink.saw(root + "/A/x.md"));

    // Moved out of the tree: no longer watched, nothing reported from there.
    qm::test::TempDir outside;
    other_program(root, "mv B '" + outside.path() + "/B'");
    ASSERT_TRUE(eventually([&] { return inotify().watched_folders() == 1; }));
}

// A folder leaves and another arrives under its name within one read of the
// notifier's, as a folder trashed and brought back at once: what arrives is
// watched. The notifier is held inside its read while the folders move, so
// that their changes all come in the same read.
TEST_F(Notifier, AFolderGoneAndBackUnderItsNameInOneReadIsWatched)
{
    other_program(root, "mkdir .hidden D E");
    start();
    struct Case {
        char const* how;
        char const* script;
    } const cases[] = {
        { "out and back", "mv D .hidden/D && mv .hidden/D D" },
        { "out, then made anew", "rm -rf .hidden/gone && mv D .hidden/gone && mkdir D" },
        { "out, then another moved in", "rm -rf .hidden/gone && mv D .hidden/gone && mv E D && mkdir E" },
    };
    int round = 0;
    for (auto const& c : cases) {
        auto hold = "hold-" + std::to_string(++round);
        sink.hold_at(root + "/" + hold);
        other_program(root, "printf x > " + hold);
        ASSERT_TRUE(eventually([&] { return sink.holding(); })) << c.how;
        other_program(root, c.script);
        sink.release();
        auto note = "D/" + std::to_string(round) + ".md";
        other_program(root, "printf x > " + note);
        EXPECT_TRUE(eventually([&] { return sink.saw(root + "/" + note); })) << c.how;
    }
    // The root, D and E, and no watch left over from the folders that left.
    EXPECT_TRUE(eventually([&] { return inotify().watched_folders() == 3; })) << inotify().watched_folders();
}

TEST_F(Notifier, LinkedFoldersAreNotFollowed)
{
    other_program(root, "ln -s / loop && mkdir sub && ln -s sub again");
    start();
    EXPECT_EQ(inotify().watched_folders(), 2u); // the root and sub
    other_program(root, "printf x > sub/z.md");
    EXPECT_TRUE(eventually([&] { return sink.saw(root + "/sub/z.md"); }));
}

TEST_F(Notifier, ARootRemovedAndMadeAgainIsWatchedAgain)
{
    start();
    other_program(dir.path(), "rm -rf '" + root + "' && mkdir '" + root + "'");
    ASSERT_TRUE(eventually([&] { return sink.rescans() >= 1; }));
    other_program(root, "printf x > after.md");
    EXPECT_TRUE(eventually([&] { return sink.saw(root + "/after.md"); }));

    // Gone for a while, so only the periodic look finds it again; a root
    // moved away is no longer followed where it went.
    std::string const old = root + ".old";
    for (std::string const& lose : { "rm -rf '" + root + "'", "mv '" + root + "' '" + old + "'" }) {
        int rescans = sink.rescans();
        other_program("/", lose);
        ASSERT_TRUE(eventually([&] { return inotify().watched_folders() == 0; })) << lose;
        other_program("/", "mkdir -p '" + root + "/sub'");
        ASSERT_TRUE(eventually([&] { return sink.rescans() > rescans && inotify().watched_folders() == 2; })) << lose;
        if (std::filesystem::exists(old))
            other_program(old, "printf x > stale.md");
        other_program(root, "printf x > sub/" + std::to_string(rescans) + ".md");
        EXPECT_TRUE(eventually([&] { return sink.saw(root + "/sub/" + std::to_string(rescans) + ".md"); })) << lose;
    }
    EXPECT_FALSE(sink.saw(old + "/stale.md"));
    EXPECT_FALSE(sink.saw(root + "/stale.md"));
    std::filesystem::remove_all(old);
}

TEST_F(Notifier, TenThousandFilesComeInAFewBatchesAndNothingIsLost)
{
    std::mutex mutex;
    std::vector<WatchBatch> batches;
    SteadyClock clock;
    Debouncer debouncer(clock, [&](WatchBatch const& batch) {
        std::lock_guard lock(mutex);
        batches.push_back(batch);
    });
    debouncer.start();
    auto started = service.watch(root, debouncer);
    ASSERT_TRUE(started);
    ASSERT_TRUE(eventually([&] { return dynamic_cast<gtk::InotifyWatch&>(**started).walked(); }));

    auto const writing = std::chrono::steady_clock::now();
    other_program(root, "i=0; while [ $i -lt 10000 ]; do : > f$i.md; i=$((i+1)); done");
    auto covered = [&] {
        std::lock_guard lock(mutex);
        std::set<std::string> seen;
        for (auto const& batch : batches) {
            for (auto const& event : batch.events) {
                if (event.rescan)
                    return true; // everything before it is covered by the reload
                seen.insert(event.paths.begin(), event.paths.end());
            }
        }
        return seen.size() == 10000;
    };
    ASSERT_TRUE(eventually(covered, 60s));
    {
        // At most one batch leaves per tick, however long the writer took on a busy machine,
        // and batches carry many paths each rather than one.
        auto const ticks = (std::chrono::steady_clock::now() - writing) / Debouncer::k_tick;
        std::lock_guard lock(mutex);
        EXPECT_LE(batches.size(), static_cast<size_t>(ticks) + 2);
        EXPECT_LE(batches.size(), 1000u);
    }
    other_program(root, "printf x > later.md");
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return std::any_of(batches.begin(), batches.end(), [&](WatchBatch const& batch) {
            return std::any_of(batch.events.begin(), batch.events.end(), [&](WatchEvent const& event) {
                return std::find(event.paths.begin(), event.paths.end(), root + "/later.md") != event.paths.end();
            });
        });
    }));
    started->reset();
}

// The whole watcher: notifier, debouncer, own-write filter, event.
class Watcher : public HostFixture {
protected:
    void SetUp() override
    {
        adjust_platform = [this](Platform& platform) {
            platform.tree_watch = &inotify;
            platform.clock = &clock;
        };
        make_app();
        registry = app->state().ws.get()->copy_refs()->own_writes;
    }

    std::vector<std::string> reported()
    {
        fake.main.run_pending();
        std::vector<std::string> all;
        for (auto const& event : fake.views.events_named("workspace-changed")) {
            for (auto const& path : event.payload["paths"])
                all.push_back(path.get<std::string>());
        }
        return all;
    }
    bool was_reported(std::string const& path)
    {
        auto all = reported();
        return std::find(all.begin(), all.end(), path) != all.end();
    }

    gtk::InotifyWatchService inotify;
    SteadyClock clock;
    std::shared_ptr<OwnWriteRegistry> registry;
};

TEST_F(Watcher, OtherProgramsAreHeardAndOwnWritesAreNot)
{
    start_watcher(*app);
    auto root = workspace_root();

    // An own write the way the library makes one.
    record_own_write(*registry, "own.md", OwnWriteOutcome::bytes("mine"));
    ASSERT_TRUE(atomic_write(root + "/own.md", "mine"));
    // Another program writes over a file the application has just written:
    // heard, however soon it follows.
    record_own_write(*registry, "shared.md", OwnWriteOutcome::bytes("mine"));
    ASSERT_TRUE(atomic_write(root + "/shared.md", "mine"));
    other_program(root, "printf theirs >> shared.md");

    other_program(root, "printf x > foreign.md");
    ASSERT_TRUE(eventually([&] { return was_reported("foreign.md") && was_reported("shared.md"); }));
    auto all = reported();
    EXPECT_THAT(all, ::testing::Not(::testing::Contains("own.md")));
    for (auto const& path : all)
        EXPECT_NE(path.front(), '.') << path;
}

// A note made in this run, as the page makes it: created as "Untitled.md",
// saved, renamed from its title, saved again. The application's own steps
// stay silent; whatever another program then does to the note, at once, is heard.
TEST_F(Watcher, AnotherProgramRightAfterTheApplicationsSaveIsHeard)
{
    start_watcher(*app);
    auto root = workspace_root();
    auto ok = [&](char const* command, Json args) {
        auto reply = call(command, Json { { "args", std::move(args) } }.dump());
        EXPECT_TRUE(reply.ok) << command << " " << reply.value;
        return reply.value;
    };
    auto save = [&](std::string const& content) {
        auto stamp = ok("note_read", { { "path", "Fresh.md" } })["stamp"];
        EXPECT_EQ(ok("note_save", { { "path", "Fresh.md" }, { "content", content }, { "expectedStamp", stamp } })["status"], "ok");
    };
    auto created = ok("note_create", { { "dir", "" }, { "stem", "Untitled" }, { "content", "" } });
    ASSERT_EQ(created["path"], "Untitled.md");
    ok("note_save", { { "path", "Untitled.md" }, { "content", "# Fresh\n" }, { "expectedStamp", created["stamp"] } });
    ASSERT_EQ(ok("note_rename", { { "path", "Untitled.md" }, { "stem", "Fresh" } })["path"], "Fresh.md");
    save("# Fresh\n\nfirst line\n");
    // Moved away and back, and another note made and trashed: all the application's own.
    std::filesystem::create_directory(root + "/Box");
    ASSERT_EQ(ok("note_move", { { "path", "Fresh.md" }, { "dir", "Box" } })["path"], "Box/Fresh.md");
    ASSERT_EQ(ok("note_move", { { "path", "Box/Fresh.md" }, { "dir", "" } })["path"], "Fresh.md");
    ok("note_create", { { "dir", "" }, { "stem", "Other" }, { "content", "# Other\n" } });
    ok("note_trash", { { "path", "Other.md" } });
    // Changes leave in the order they were made: once this one is heard, the
    // application's own have been handled.
    other_program(root, "printf x > sentinel.md");
    ASSERT_TRUE(eventually([&] { return was_reported("sentinel.md"); }));
    EXPECT_THAT(reported(), ::testing::Not(::testing::Contains(::testing::AnyOf("Untitled.md", "Fresh.md", "Box/Fresh.md", "Other.md"))));

    struct Case {
        char const* how;
        char const* script;
    } const cases[] = {
        { "append", "printf 'appended from outside\\n' >> Fresh.md" },
        { "rename over", "cat Fresh.md > tmp && printf 'renamed over\\n' >> tmp && mv tmp Fresh.md" },
        { "truncate, then write", ": > Fresh.md && printf 'written again\\n' >> Fresh.md" },
        { "delete", "rm Fresh.md" },
    };
    int round = 0;
    for (auto const& c : cases) {
        auto heard = [&] {
            auto all = reported();
            return std::count(all.begin(), all.end(), "Fresh.md");
        };
        auto before = heard();
        save("# Fresh\n\nround " + std::to_string(++round) + "\n");
        other_program(root, c.script);
        EXPECT_TRUE(eventually([&] { return heard() > before; })) << c.how;
    }
}

// Folders the application has just made, renamed, moved or brought back
// from the Trash: another program's write inside them is heard at once,
// while what the application carried along stays silent, even where the
// notifier reports every entry of a folder that came in whole.
TEST_F(Watcher, AnotherProgramInsideAFolderTheApplicationJustMadeOrMovedIsHeard)
{
    auto root = workspace_root();
    for (auto const* folder : { "Old", "Trip", "Gone", "Box" })
        std::filesystem::create_directory(root + "/" + folder);
    for (auto const* note : { "Old/kept.md", "Old/changed.md", "Trip/a.md", "Gone/g.md", "Gone/h.md" })
        qm::test::write_file(root + "/" + note, "as it was\n");
    start_watcher(*app);
    auto ok = [&](char const* command, Json args) {
        auto reply = call(command, Json { { "args", std::move(args) } }.dump());
        EXPECT_TRUE(reply.ok) << command << " " << reply.value;
        return reply.value;
    };
    ASSERT_EQ(ok("folder_create", { { "dir", "" }, { "name", "Made" } })["path"], "Made");
    other_program(root, "printf theirs > Made/theirs.md");
    ASSERT_EQ(ok("folder_rename", { { "path", "Old" }, { "name", "New" } })["path"], "New");
    other_program(root, "printf more >> New/changed.md");
    ASSERT_EQ(ok("folder_move", { { "path", "Trip" }, { "toDir", "Box" } })["path"], "Box/Trip");
    other_program(root, "printf new > Box/Trip/new.md && rm Box/Trip/a.md");
    auto trashed = ok("folder_trash", { { "path", "Gone" } });
    ASSERT_TRUE(trashed["id"].is_string()) << trashed;
    ASSERT_EQ(ok("trash_restore", { { "id", trashed["id"] } })["path"], "Gone");
    other_program(root, "printf again >> Gone/h.md");

    other_program(root, "printf x > sentinel.md");
    ASSERT_TRUE(eventually([&] { return was_reported("sentinel.md"); }));
    auto all = reported();
    for (auto const* heard : { "Made/theirs.md", "New/changed.md", "Box/Trip/new.md", "Box/Trip/a.md", "Gone/h.md" })
        EXPECT_THAT(all, ::testing::Contains(heard));
    for (auto const* silent : { "Made", "New", "Old", "Box/Trip", "Trip", "New/kept.md", "Gone/g.md" })
        EXPECT_THAT(all, ::testing::Not(::testing::Contains(silent)));
}

}
}

