#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library.hpp"
#include "stamp.hpp"
#include "support/fixtures.hpp"
#include "walk.hpp"
#include "workspace.hpp"

namespace qm {
namespace {

using test::TempDir;
using test::write_file;

Workspace workspace_at(std::string root)
{
    Workspace ws;
    ws.root = std::move(root);
    ws.settings_path = ws.root + "/../settings.json";
    return ws;
}

std::string error_of(auto const& result)
{
    return result ? std::string("ok") : result.error().code + " " + result.error().message;
}

TEST(Stamp, Vectors)
{
    EXPECT_EQ(content_stamp(""), "cbf29ce484222325");
    EXPECT_EQ(content_stamp("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(content_stamp("abc"), "e71fa2190541574b");
    EXPECT_EQ(content_stamp("foobar"), "85944171f73967e8");
}

TEST(Walk, MtimeMillis)
{
    EXPECT_EQ(mtime_millis({ 1, 999'999'999 }), 1999u);
    EXPECT_EQ(mtime_millis({ 1'700'000'000, 123'456'789 }), 1'700'000'000'123u);
    EXPECT_EQ(mtime_millis({ -1, 0 }), 0u);
    EXPECT_EQ(mtime_millis({ 5, 1'000'000'000 }), 0u);
}

// Everything the listing must leave out, next to what it must show.
class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(dir / "Notes/a.md", "# Alpha\n\nFirst line\n");
        write_file(dir / "Notes/Sub/b.MD", "Title\n===\nBody\n");
        write_file(dir / "Notes/Sub/assets/c.md", "picture folder");
        write_file(dir / "Notes/Assets/e.md", "walked");
        write_file(dir / "Notes/.git/d.md", "hidden");
        write_file(dir / "Notes/.quillmere/state.json", "{}");
        write_file(dir / "Notes/.a.md.tmp-1-0", "leftover");
        write_file(dir / "Notes/Cafe\xCC\x81.md", "decomposed");
        write_file(dir / "Notes/\xFF.md", "not UTF-8 name");
        write_file(dir / "Notes/x.markdown", "not a note");
        write_file(dir / "Notes/md", "not a note");
        write_file(dir / "outside/x.md", "outside the workspace");
        ASSERT_EQ(::symlink((dir / "Notes/a.md").c_str(), (dir / "Notes/link.md").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "Notes/link").c_str()), 0);
        ASSERT_EQ(::mkfifo((dir / "Notes/pipe.md").c_str(), 0644), 0);
        ws = workspace_at(dir / "Notes");
    }

    TempDir dir;
    Workspace ws;
};

TEST_F(LibraryFixture, ListsNotesAndFoldersByBytes)
{
    auto listing = list_tree(ws);
    ASSERT_TRUE(listing) << error_of(listing);
    nlohmann::json json = *listing;
    std::vector<std::string> folders, notes;
    for (auto const& f : listing->folders)
        folders.push_back(f.path);
    for (auto const& n : listing->notes)
        notes.push_back(n.path);
    EXPECT_EQ(folders, (std::vector<std::string> { "Assets", "Sub" }));
    EXPECT_EQ(notes, (std::vector<std::string> { "Assets/e.md", "Caf\xC3\xA9.md", "Sub/b.MD", "a.md" }));

    auto const& a = listing->notes[3];
    EXPECT_EQ(a.title, "a");
    EXPECT_EQ(a.heading, "# Alpha");
    EXPECT_EQ(a.snippet, "First line");
    EXPECT_EQ(a.size, 20u);
    struct stat st;
    ASSERT_EQ(::stat((dir / "Notes/a.md").c_str(), &st), 0);
    EXPECT_EQ(a.mtime, mtime_millis(st.st_mtim));

    auto const& b = listing->notes[2];
    EXPECT_EQ(b.dir, "Sub");
    EXPECT_EQ(b.name, "b.MD");
    EXPECT_EQ(b.title, "b");
    EXPECT_EQ(b.heading, "Title\n===");
    EXPECT_EQ(b.snippet, "===");
    EXPECT_EQ(json["folders"][1], (nlohmann::json { { "path", "Sub" }, { "dir", "" }, { "name", "Sub" } }));
}

TEST_F(LibraryFixture, ReadsNotesButNeverThroughLinks)
{
    write_file(dir / "Notes/abc.md", "abc");
    write_file(dir / "Notes/bad.md", "\xFF\xFE");
    std::filesystem::create_directories(dir / "Notes/dir.md");

    auto read = read_note(ws, PathArgs { "abc.md" });
    ASSERT_TRUE(read) << error_of(read);
    EXPECT_EQ(read->content, "abc");
    EXPECT_EQ(read->stamp, "e71fa2190541574b");

    auto composed = read_note(ws, PathArgs { "Caf\xC3\xA9.md" });
    ASSERT_TRUE(composed) << error_of(composed);
    EXPECT_EQ(composed->content, "decomposed");

    struct Case {
        std::string path;
        std::string expected;
    };
    Case const cases[] = {
        { "link.md", R"(not_found no note at "link.md")" },
        { "link/x.md", R"(not_found no note at "link/x.md")" },
        { "dir.md", R"(not_found no note at "dir.md")" },
        { "missing.md", R"(not_found no note at "missing.md")" },
        { "pipe.md", R"(not_found no note at "pipe.md")" },
        { "bad.md", R"(not_utf8 "bad.md" is not UTF-8 text)" },
        { "a\\b.md", R"(invalid_path "a\\b.md": use / as the separator)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(error_of(read_note(ws, PathArgs { c.path })), c.expected) << c.path;
}

TEST(Library, MissingRootAnswersWorkspaceMissingAfterPathRules)
{
    TempDir dir;
    auto ws = workspace_at(dir / "Notes");
    EXPECT_EQ(error_of(list_tree(ws)), "workspace_missing " + (dir / "Notes") + " does not exist");
    EXPECT_EQ(error_of(read_note(ws, PathArgs { "a.md" })), "workspace_missing " + (dir / "Notes") + " does not exist");
    EXPECT_EQ(error_of(read_note(ws, PathArgs { "a\\b.md" })).substr(0, 12), "invalid_path");
}

TEST(Library, EnsureInboxCreatesRootAndInboxOnce)
{
    TempDir dir;
    auto ws = workspace_at(dir / "deep/Notes");
    auto first = ensure_inbox(ws);
    ASSERT_TRUE(first) << error_of(first);
    EXPECT_TRUE(first->created);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "deep/Notes/Inbox"));
    auto second = ensure_inbox(ws);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created);

    TempDir blocked;
    write_file(blocked / "Notes/Inbox", "a file in the way");
    EXPECT_EQ(error_of(ensure_inbox(workspace_at(blocked / "Notes"))).substr(0, 3), "io ");
}

TEST(Library, LongNoteListsFromItsHead)
{
    TempDir dir;
    std::string text = "# Big\n\n";
    text.append(k_head_limit - text.size() - 1, 'x');
    text += "\xC3\xA9"; // split by the head limit
    text.append(1'000'000 - text.size(), 'y');
    write_file(dir / "Notes/big.md", text);
    auto listing = list_tree(workspace_at(dir / "Notes"));
    ASSERT_TRUE(listing) << error_of(listing);
    ASSERT_EQ(listing->notes.size(), 1u);
    EXPECT_EQ(listing->notes[0].size, 1'000'000u);
    EXPECT_EQ(listing->notes[0].heading, "# Big");
    EXPECT_EQ(listing->notes[0].snippet, std::string(140, 'x') + "\xE2\x80\xA6");
}

TEST(Library, AnUnreadableNoteFailsTheWholeListing)
{
    TempDir dir;
    write_file(dir / "Notes/a.md", "a");
    write_file(dir / "Notes/Sub/b.md", "b");
    test::FaultyFileSystem faulty;
    auto ws = workspace_at(dir / "Notes");
    ws.files = &faulty;

    faulty.fail_nth(test::FaultyFileSystem::Call::Open, 1, EACCES);
    EXPECT_EQ(error_of(list_tree(ws)), "io Permission denied (os error 13)");

    faulty.fail_nth(test::FaultyFileSystem::Call::ListDir, 2, EACCES);
    EXPECT_EQ(error_of(list_tree(ws)), "io Permission denied (os error 13)");

    faulty.fail_nth(test::FaultyFileSystem::Call::Read, 1, EIO);
    EXPECT_EQ(error_of(read_note(ws, PathArgs { "a.md" })), "io Input/output error (os error 5)");
}

TEST(Walk, AVisitorErrorStopsTheWalk)
{
    TempDir dir;
    for (auto name : { "a.md", "b.md", "c.md", "S/d.md" })
        write_file(dir / name, "x");
    int visits = 0;
    auto result = walk_notes(fs::system_fs(), dir.path(), "", [&](WalkEntry const&) -> Result<void> {
        ++visits;
        return fail("io", "stop");
    });
    EXPECT_EQ(error_of(result), "io stop");
    EXPECT_EQ(visits, 1);
}

}
}
