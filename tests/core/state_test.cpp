/*
 * Drives the per-workspace pin and target state through dispatch, and tests the pure
 * path-rewriting helpers directly. StateTest creates the notes root in a temp directory, note()
 * drops a small .md file under it, and answer() flattens each result to JSON text or "code
 * message". State lives in a file inside an app folder under the root. The tests read that file
 * byte for byte to see whether and how an operation wrote. The StateRebase tests call rebase_path,
 * rebase_state, forget_path and reapply_state_entries on in-memory WorkspaceState values.
 */
#include "state.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dispatch.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;
using test::read_file;
using test::write_file;

class StateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws.root = dir / "Notes";
        ws.settings_path = dir / "settings.json";
        // Unlike settings, state operations need the root to exist, so it is created here.
        std::filesystem::create_directories(ws.root);
    }

    std::string answer(std::string_view op, std::string_view args)
    {
        auto result = dispatch(ws, op, Json::parse(args));
        if (result)
            return result->dump();
        return result.error().code + " " + result.error().message;
    }

    std::string state_path() const { return dir / "Notes/.quillmere/state.json"; }
    bool state_exists() const { return std::filesystem::exists(state_path()); }
    // Every note has the same content; only its existence and path matter to these tests.
    void note(std::string const& rel) { write_file(dir / ("Notes/" + rel), "text"); }

    test::TempDir dir;
    Workspace ws;
};

TEST_F(StateTest, PinningWritesTheExactFileOnceAndGetCreatesNothing)
{
    // The empty state answers pinned as [] and targets as {}. Reading it creates neither the app
    // folder nor the file.
    EXPECT_EQ(answer("stateGet", "null"), R"({"pinned":[],"targets":{}})");
    EXPECT_FALSE(std::filesystem::exists(dir / "Notes/.quillmere"));

    note("a.md");
    EXPECT_EQ(answer("statePin", R"({"path":"a.md","pinned":true})"), R"({"pinned":["a.md"],"targets":{}})");
    // The first change writes JSON with a two-space indent and a final newline.
    EXPECT_EQ(read_file(state_path()), "{\n  \"pinned\": [\n    \"a.md\"\n  ],\n  \"targets\": {}\n}\n");

    // An unchanged inode and an unchanged modification time, to the nanosecond, show that a
    // repeated pin leaves the file alone. It is not even replaced with an equal copy.
    struct stat before {};
    ASSERT_EQ(::stat(state_path().c_str(), &before), 0);
    EXPECT_EQ(answer("statePin", R"({"path":"a.md","pinned":true})"), R"({"pinned":["a.md"],"targets":{}})");
    struct stat after {};
    ASSERT_EQ(::stat(state_path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    note("Sub/b.md");
    // Paths in subfolders are stored as given, with forward slashes.
    ASSERT_EQ(answer("stateSetTarget", R"({"path":"Sub/b.md","target":500})"), R"({"pinned":["a.md"],"targets":{"Sub/b.md":500}})");
    EXPECT_EQ(read_file(state_path()),
        "{\n  \"pinned\": [\n    \"a.md\"\n  ],\n  \"targets\": {\n    \"Sub/b.md\": 500\n  }\n}\n");
    EXPECT_EQ(std::filesystem::directory_iterator(dir / "Notes/.quillmere")->path().filename(), "state.json");
}

// The file is read leniently: whatever it holds, the answer is a state.
TEST_F(StateTest, DamagedFilesLoadAsWhatCanBeKept)
{
    struct Case {
        std::string file;
        std::string expected;
    } const cases[] = {
        { "not json", R"({"pinned":[],"targets":{}})" },
        { "[\"a.md\"]", R"({"pinned":[],"targets":{}})" },
        { "{\"pinned\":[\"a\xFF.md\"]}", R"({"pinned":[],"targets":{}})" },
        { "{\"pinned\":[]} trailing", R"({"pinned":[],"targets":{}})" },
        { "{\"pinned\":\"a.md\",\"targets\":[1]}", R"({"pinned":[],"targets":{}})" },
        { R"({"pinned":[7,"b.md",null,"a.md","b.md"],"extra":true,
              "targets":{"z.md":0,"y.md":10000001,"x.md":2.5,"w.md":"5","v.md":-3,"u.md":3.0,"t.md":10000000,"s.md":1e3}})",
            R"({"pinned":["b.md","a.md","b.md"],"targets":{"s.md":1000,"t.md":10000000,"u.md":3}})" },
    };
    // Text that is not one UTF-8 JSON object, or whose members have the wrong type, loads as empty
    // rather than failing as settings do. In the mixed case each entry is judged alone. The
    // non-string pins 7 and null drop while the duplicate b.md stays. Only targets that are whole
    // numbers from 1 to 10000000 remain, and 3.0 and 1e3 are read as 3 and 1000, although
    // stateSetTarget refuses such text.
    for (auto const& c : cases) {
        write_file(state_path(), c.file);
        EXPECT_EQ(answer("stateGet", "{}"), c.expected) << c.file;
    }

    // The next change writes a well-formed file, holding only what was kept.
    write_file(state_path(), "{\"pinned\": [\"gone.md\"");
    // a.md exists this time, so the pin succeeds. The save rewrites the truncated file and drops
    // gone.md, whose list never closed.
    note("a.md");
    EXPECT_EQ(answer("statePin", R"({"path":"a.md","pinned":true})"), R"({"pinned":["a.md"],"targets":{}})");
    EXPECT_EQ(read_file(state_path()), "{\n  \"pinned\": [\n    \"a.md\"\n  ],\n  \"targets\": {}\n}\n");

    // A folder or a FIFO in the file's place is no state either, and no hang.
    std::filesystem::remove(state_path());
    ASSERT_EQ(::mkfifo(state_path().c_str(), 0600), 0);
    // The FIFO has no writer, yet get answers the empty state instead of blocking.
    EXPECT_EQ(answer("stateGet", "{}"), R"({"pinned":[],"targets":{}})");
}

// The starting file pins gone.md twice, although no such note exists. Pinning checks that the note
// exists, but unpinning does not. Unpinning gone.md removes both copies and writes. Unpinning a
// path that is not pinned answers the current state and writes nothing.
TEST_F(StateTest, PinAndUnpin)
{
    note("a.md");
    write_file(state_path(), R"({"pinned":["gone.md","a.md","gone.md"],"targets":{}})");
    struct Step {
        std::string args;
        std::string expected;
        bool writes;
    } const steps[] = {
        { R"({"path":"missing.md","pinned":true})", R"(not_found no note at "missing.md")", false },
        { R"({"path":"missing.md","pinned":false})", R"({"pinned":["gone.md","a.md","gone.md"],"targets":{}})", false },
        { R"({"path":"gone.md","pinned":false})", R"({"pinned":["a.md"],"targets":{}})", true },
        { R"({"path":"../a.md","pinned":true})", R"(invalid_path "../a.md": empty, . or .. segment)", false },
        { R"({"path":"a.txt","pinned":true})", R"(invalid_path "a.txt": not a .md note)", false },
        { R"({"path":"a.md","pinned":false})", R"({"pinned":[],"targets":{}})", true },
    };
    for (auto const& step : steps) {
        auto before = read_file(state_path());
        EXPECT_EQ(answer("statePin", step.args), step.expected) << step.args;
        // Comparing the file text before and after is how each step proves whether it saved.
        EXPECT_EQ(read_file(state_path()) != before, step.writes) << step.args;
    }

    // A link to a note is no note; a note stored decomposed pins by its composed path.
    ASSERT_EQ(::symlink("a.md", (dir / "Notes/link.md").c_str()), 0);
    EXPECT_EQ(answer("statePin", R"({"path":"link.md","pinned":true})"), R"(not_found no note at "link.md")");
    note("Cafe\xCC\x81.md");
    EXPECT_EQ(answer("statePin", "{\"path\":\"Caf\xC3\xA9.md\",\"pinned\":true}"), "{\"pinned\":[\"Caf\xC3\xA9.md\"],\"targets\":{}}");
}

// A target must be written as an integer from 1 to 10000000. 2.0, 1e3, text, booleans and arrays
// all get the same message, while null clears the target. Accepted cases replace each other in
// turn: 1 follows 10000000, then null empties targets.
TEST_F(StateTest, TargetsAreWholeNumbersInRange)
{
    note("a.md");
    struct Case {
        std::string target;
        std::string expected;
    } const cases[] = {
        { "10000000", R"({"pinned":[],"targets":{"a.md":10000000}})" },
        { "10000001", "invalid_args target must be a whole number from 1 to 10000000" },
        { "0", "invalid_args target must be a whole number from 1 to 10000000" },
        { "-3", "invalid_args target must be a whole number from 1 to 10000000" },
        { "2.5", "invalid_args target must be a whole number from 1 to 10000000" },
        { "2.0", "invalid_args target must be a whole number from 1 to 10000000" },
        { "1e3", "invalid_args target must be a whole number from 1 to 10000000" },
        { "\"5\"", "invalid_args target must be a whole number from 1 to 10000000" },
        { "true", "invalid_args target must be a whole number from 1 to 10000000" },
        { "[5]", "invalid_args target must be a whole number from 1 to 10000000" },
        { "1", R"({"pinned":[],"targets":{"a.md":1}})" },
        { "null", R"({"pinned":[],"targets":{}})" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(answer("stateSetTarget", R"({"path":"a.md","target":)" + c.target + "}"), c.expected) << c.target;

    ASSERT_EQ(answer("stateSetTarget", R"({"path":"a.md","target":300})"), R"({"pinned":[],"targets":{"a.md":300}})");
    // Leaving out target acts like null and removes it.
    EXPECT_EQ(answer("stateSetTarget", R"({"path":"a.md"})"), R"({"pinned":[],"targets":{}})");

    // Setting the value it has, or removing a target that is not set, writes nothing.
    ASSERT_EQ(answer("stateSetTarget", R"({"path":"a.md","target":300})"), R"({"pinned":[],"targets":{"a.md":300}})");
    // The file holds 300.0, which loads as 300, so setting 300 compares equal and skips the save.
    // The decimal point in the file's text therefore survives, as the final check shows.
    write_file(state_path(), R"({"pinned":[],"targets":{"a.md":300.0}})");
    EXPECT_EQ(answer("stateSetTarget", R"({"path":"a.md","target":300})"), R"({"pinned":[],"targets":{"a.md":300}})");
    // b.md has no target, so removing one is a no-op, even though b.md is not a note.
    EXPECT_EQ(answer("stateSetTarget", R"({"path":"b.md","target":null})"), R"({"pinned":[],"targets":{"a.md":300}})");
    EXPECT_EQ(read_file(state_path()), R"({"pinned":[],"targets":{"a.md":300.0}})");
}

// Each pair of calls differs in one input, so the first failing check wins. An absolute path is
// refused even with a missing root. A missing root is reported before a bad target, and a bad
// target before a missing note. A null target on a missing note succeeds because removal needs no
// note. A missing path field is reported before the root is checked.
TEST_F(StateTest, TargetChecksRunInTheOrderPathRootTargetNote)
{
    std::string const missing_root = "workspace_missing " + (dir / "Gone") + " does not exist";
    Workspace gone = ws;
    gone.root = dir / "Gone";
    // on() dispatches against a chosen workspace, since gone copies ws but points at a root that
    // was never made.
    auto on = [](Workspace& w, std::string_view args) {
        auto result = dispatch(w, "stateSetTarget", Json::parse(args));
        return result ? result->dump() : result.error().code + " " + result.error().message;
    };
    EXPECT_EQ(on(gone, R"({"path":"/a.md","target":0})"), R"(invalid_path "/a.md": must be relative to the workspace)");
    EXPECT_EQ(on(gone, R"({"path":"a.md","target":0})"), missing_root);
    EXPECT_EQ(on(ws, R"({"path":"nope.md","target":0})"), "invalid_args target must be a whole number from 1 to 10000000");
    EXPECT_EQ(on(ws, R"({"path":"nope.md","target":300})"), R"(not_found no note at "nope.md")");
    EXPECT_EQ(on(ws, R"({"path":"nope.md","target":null})"), R"({"pinned":[],"targets":{}})");
    EXPECT_EQ(on(gone, "{}"), "invalid_args missing field `path`");
    EXPECT_EQ(on(gone, R"({"path":"a.md","target":null})"), missing_root);
    // None of these calls created the state file, including the successful no-op removal.
    EXPECT_FALSE(state_exists());

    // Even a plain get needs the root, so it fails with workspace_missing instead of answering an
    // empty state.
    auto get = dispatch(gone, "stateGet", Json());
    ASSERT_FALSE(get);
    EXPECT_EQ(get.error().code + " " + get.error().message, missing_root);
}

// Failing the first rename with EIO reports io with the OS text and error number, and the old file
// stays exactly as it was. A failing open with EACCES surfaces the same way, as io Permission
// denied.
TEST_F(StateTest, AFailedSaveIsIoAndKeepsTheOldFile)
{
    note("a.md");
    write_file(state_path(), R"({"pinned":[],"targets":{}})");
    test::FaultyFileSystem faulty;
    faulty.fail_nth(test::FaultyFileSystem::Call::Rename, 1, EIO);
    // Pointing ws.files at the fault injector makes the following dispatches meet the injected
    // failures.
    ws.files = &faulty;
    EXPECT_EQ(answer("statePin", R"({"path":"a.md","pinned":true})"), "io Input/output error (os error 5)");
    EXPECT_EQ(read_file(state_path()), R"({"pinned":[],"targets":{}})");
    faulty.fail_nth(test::FaultyFileSystem::Call::Open, 2, EACCES);
    EXPECT_EQ(answer("stateSetTarget", R"({"path":"a.md","target":5})"), "io Permission denied (os error 13)");
}

// A ".quillmere" link to a folder outside the workspace is neither read nor written through.
TEST_F(StateTest, AnAppFolderLinkIsNeverFollowed)
{
    note("a.md");
    std::string const outside = R"({"pinned":["elsewhere.md"],"targets":{}})";
    write_file(dir / "outside/state.json", outside);
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "Notes/.quillmere").c_str()), 0);
    // Through the link, get reads nothing and answers the empty state, not the elsewhere.md pin
    // stored outside.
    EXPECT_EQ(answer("stateGet", "{}"), R"({"pinned":[],"targets":{}})");
    // A change refuses to save and names the link path as not a folder.
    EXPECT_EQ(answer("statePin", R"({"path":"a.md","pinned":true})"), "io " + (dir / "Notes/.quillmere") + " is not a folder");
    // The outside file is unchanged byte for byte.
    EXPECT_EQ(read_file(dir / "outside/state.json"), outside);
}

// rebase_path matches whole path segments, case-sensitively. The path itself, or anything under
// it, moves. Prefix siblings such as Projects 2 or Projects.md, and deeper namesakes, answer
// nullopt.
TEST(StateRebase, MovesWhatLiesAtOrBelowThePathOnly)
{
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    } const cases[] = {
        { "Projects", "Work" },
        { "Projects/a.md", "Work/a.md" },
        { "Projects/b/c.md", "Work/b/c.md" },
        { "Projects 2/x.md", std::nullopt },
        { "Projects.md", std::nullopt },
        { "projects/a.md", std::nullopt },
        { "Other/Projects/a.md", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rebase_path("Projects", "Work", c.path), c.expected) << c.path;

    // The pins hold a duplicate, and targets already hold the destination Work/b/c.md with 9.
    WorkspaceState state {
        { "z.md", "Projects/a.md", "Projects 2/x.md", "Projects/a.md" },
        { { "Projects.md", 1 }, { "Projects/b/c.md", 2 }, { "Work/b/c.md", 9 }, { "Projects/d.md", 4 } },
    };
    EXPECT_TRUE(rebase_state(state, "Projects", "Work"));
    // Both duplicate pins move. The moved target 2 replaces the existing 9 at Work/b/c.md, and
    // untouched entries keep their places.
    EXPECT_EQ(state,
        (WorkspaceState {
            { "z.md", "Work/a.md", "Projects 2/x.md", "Work/a.md" },
            { { "Projects.md", 1 }, { "Work/b/c.md", 2 }, { "Work/d.md", 4 } },
        }));
    // A second identical rebase finds nothing under Projects and reports no change, as does
    // rebasing a path onto itself.
    EXPECT_FALSE(rebase_state(state, "Projects", "Work"));
    EXPECT_FALSE(rebase_state(state, "Work", "Work"));

    // A note that moves keeps its place among the pins.
    EXPECT_TRUE(rebase_state(state, "z.md", "Sub/z.md"));
    EXPECT_EQ(state.pinned.front(), "Sub/z.md");
}

// forget_path removes and returns what lies at or below a path. reapply_state_entries rebases
// those entries to a new path and appends the pins after the ones still present.
TEST(StateRebase, ForgottenEntriesComeBackAfterTheRemainingPins)
{
    WorkspaceState state {
        { "Projects/a.md", "keep.md", "Projects/b/c.md", "Projects 2/x.md" },
        { { "Projects/a.md", 10 }, { "Projects 2/x.md", 20 }, { "keep.md", 30 } },
    };
    // Taken pins keep their original order. The Projects 2 entries stay, since matching is by
    // segment.
    auto taken = forget_path(state, "Projects");
    EXPECT_EQ(taken.pins, (std::vector<std::string> { "Projects/a.md", "Projects/b/c.md" }));
    EXPECT_EQ(taken.targets, (std::map<std::string, uint32_t> { { "Projects/a.md", 10 } }));
    EXPECT_EQ(state,
        (WorkspaceState { { "keep.md", "Projects 2/x.md" }, { { "Projects 2/x.md", 20 }, { "keep.md", 30 } } }));

    // Restored as "Projects 3": after the pins that remained.
    state.pinned.push_back("Projects 3/b/c.md");
    // Projects 3/b/c.md is already pinned, so only Projects 3/a.md is appended and nothing is
    // duplicated.
    EXPECT_TRUE(reapply_state_entries(state, taken.pins, taken.targets, "Projects", "Projects 3"));
    EXPECT_EQ(state.pinned,
        (std::vector<std::string> { "keep.md", "Projects 2/x.md", "Projects 3/b/c.md", "Projects 3/a.md" }));
    EXPECT_EQ(state.targets.at("Projects 3/a.md"), 10u);

    // The rollback of a failed trash: same place, same entries.
    WorkspaceState note { { "a.md", "b.md" }, { { "a.md", 5 } } };
    auto const original = note;
    auto taken_note = forget_path(note, "a.md");
    // With no pins and no targets to reapply, the call reports no change.
    EXPECT_FALSE(reapply_state_entries(note, {}, {}, "a.md", "a.md"));
    // Reapplying a.md onto itself puts its pin after b.md, not back at the front, while target 5
    // returns as before.
    EXPECT_TRUE(reapply_state_entries(note, taken_note.pins, taken_note.targets, "a.md", "a.md"));
    EXPECT_EQ(note.targets, original.targets);
    EXPECT_EQ(note.pinned, (std::vector<std::string> { "b.md", "a.md" }));
    EXPECT_TRUE(reapply_state_entries(note, {}, taken_note.targets, "a.md", "a.md")); // a target counts
    EXPECT_FALSE(reapply_state_entries(note, taken_note.pins, {}, "a.md", "a.md"));   // already pinned
}

}
}
