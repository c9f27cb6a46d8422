// The folder operations through dispatch on small workspaces: the answers,
// the directories, state.json and the own-write records.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "core/support/path_faults.hpp"
#include "core/support/workspace_test.hpp"
#include "support/fixtures.hpp"

namespace qm {
namespace {

using test::error;
using test::Json;

// Adds nothing to WorkspaceTest. The call, path, write, read, recorded, state and status helpers
// used below come from it, and every test starts from a fresh workspace directory.
class Folders : public test::WorkspaceTest { };

TEST_F(Folders, CreateChoosesAFreeNameAndMakesWhatIsMissing)
{
    std::filesystem::create_directories(path("Inbox"));
    // An "Inbox" folder already exists, so the request for "inbox" clashes with it regardless of
    // letter case. The free name is found by appending " 2", and the new directory shows up in the
    // own-write records.
    EXPECT_EQ(call("folderCreate", { { "dir", "" }, { "name", "inbox" } }), (Json { { "path", "inbox 2" } }));
    EXPECT_TRUE(std::filesystem::is_directory(path("inbox 2")));
    EXPECT_TRUE(recorded("inbox 2"));

    // Neither "x" nor "x/y" exists beforehand. Each missing level is created and recorded, not
    // just the final "Z".
    EXPECT_EQ(call("folderCreate", { { "dir", "x/y" }, { "name", "Z" } }), (Json { { "path", "x/y/Z" } }));
    EXPECT_TRUE(std::filesystem::is_directory(path("x/y/Z")));
    EXPECT_TRUE(recorded("x") && recorded("x/y") && recorded("x/y/Z"));

    // A name stored decomposed clashes with the composed one.
    std::filesystem::create_directories(path("Cafe\xCC\x81"));
    // "Cafe" plus U+0301 and "CAF" plus U+00C9 fold to the same text once case and composition are
    // ignored. The composed request therefore gets the " 2" suffix.
    EXPECT_EQ(call("folderCreate", { { "dir", "" }, { "name", "CAF\xC3\x89" } }), (Json { { "path", "CAF\xC3\x89 2" } }));
}

TEST_F(Folders, CreateRefusals)
{
    // "Assets" is refused at the top level too, and in any case, because the name itself is
    // reserved.
    EXPECT_EQ(call("folderCreate", { { "dir", "" }, { "name", "Assets" } }), error("invalid_name", "\"Assets\": reserved for images"));
    // The folder argument is checked before the name.
    EXPECT_EQ(call("folderCreate", { { "dir", "a/assets" }, { "name", "Assets" } }),
        error("invalid_path", "\"a/assets\": an assets folder"));
    // The dir argument is split into segments, and a ".." segment is refused before anything on
    // disk is looked at.
    EXPECT_EQ(call("folderCreate", { { "dir", "../up" }, { "name", "q" } }),
        error("invalid_path", "\"../up\": empty, . or .. segment"));
    EXPECT_EQ(call("folderCreate", { { "dir", "" }, { "name", "a/b" } }),
        error("invalid_name", "\"a/b\": contains / \\ or a control character"));
    // An embedded NUL counts as a control character. The error message shows it escaped as \0, so
    // the quoted name stays printable.
    EXPECT_EQ(call("folderCreate", { { "dir", "" }, { "name", std::string("a\0b", 3) } }),
        error("invalid_name", "\"a\\0b\": contains / \\ or a control character"));

    // Nothing is made through a link below the root.
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", path("link"));
    EXPECT_EQ(call("folderCreate", { { "dir", "link" }, { "name", "q" } }), error("io", "File exists (os error 17)"));
    EXPECT_EQ(call("folderCreate", { { "dir", "link/deeper" }, { "name", "q" } }), error("io", "File exists (os error 17)"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));

    // The root is pointed at a directory that does not exist. The call reports workspace_missing
    // and must not create the root on the way.
    workspace.root = dir / "Missing";
    EXPECT_EQ(call("folderCreate", { { "dir", "" }, { "name", "q" } }),
        error("workspace_missing", (dir / "Missing") + " does not exist"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Missing"));
}

TEST_F(Folders, TheInboxAndTheRootAreNotChanged)
{
    std::filesystem::create_directories(path("Inbox"));
    std::filesystem::create_directories(path("A/Inbox"));
    // At the top level "Inbox" is matched in any letter case. Rename, move and trash all refuse it
    // with the same message before touching the disk.
    for (std::string_view inbox : { "Inbox", "INBOX", "inbox", "iNbOx" }) {
        Json const refusal = error("invalid_path", fmt::format("\"{}\" is the app's own folder", inbox));
        EXPECT_EQ(call("folderRename", { { "path", inbox }, { "name", "x" } }), refusal);
        EXPECT_EQ(call("folderMove", { { "path", inbox }, { "toDir", "A" } }), refusal);
        EXPECT_EQ(call("folderTrash", { { "path", inbox } }), refusal);
    }
    EXPECT_TRUE(std::filesystem::is_directory(path("Inbox")));

    // An empty path names the workspace root, which none of the three operations may change.
    Json const root = error("invalid_path", "the workspace folder itself");
    EXPECT_EQ(call("folderRename", { { "path", "" }, { "name", "x" } }), root);
    EXPECT_EQ(call("folderMove", { { "path", "" }, { "toDir", "A" } }), root);
    EXPECT_EQ(call("folderTrash", { { "path", "" } }), root);

    // Below the top, "Inbox" is an ordinary folder.
    EXPECT_EQ(call("folderRename", { { "path", "A/Inbox" }, { "name", "Mail" } }), (Json { { "path", "A/Mail" } }));
    // Once "A/Inbox" has become "A/Mail", moving it to the top is allowed because "Mail" has no
    // special meaning.
    EXPECT_EQ(call("folderMove", { { "path", "A/Mail" }, { "toDir", "" } }), (Json { { "path", "Mail" } }));
}

TEST_F(Folders, OnlyARealFolderIsRenamedOrMoved)
{
    write("a.md", "");
    write("Real/n.md", "");
    std::filesystem::create_directory_symlink(path("Real"), path("Link"));
    std::filesystem::create_directories(path("To"));
    // Each of these paths is a file, a symlink, a missing entry, or a path passing through a link
    // or a file. All of them give the same not_found answer, since only a real directory
    // qualifies.
    for (std::string_view missing : { "a.md", "Link", "Nope", "Link/sub", "a.md/x" }) {
        Json const refusal = error("not_found", fmt::format("no folder at \"{}\"", missing));
        EXPECT_EQ(call("folderRename", { { "path", missing }, { "name", "x" } }), refusal) << missing;
        EXPECT_EQ(call("folderMove", { { "path", missing }, { "toDir", "To" } }), refusal) << missing;
    }
    // Into a link or a file neither.
    EXPECT_EQ(call("folderMove", { { "path", "To" }, { "toDir", "Link" } }), error("not_found", "no folder at \"Link\""));
    EXPECT_EQ(call("folderMove", { { "path", "To" }, { "toDir", "a.md" } }), error("not_found", "no folder at \"a.md\""));
    EXPECT_TRUE(std::filesystem::is_symlink(path("Link")));
    // None of the refusals above left an own-write record.
    EXPECT_EQ(workspace.own_writes->size(), 0u);

    // The name is checked after the folder.
    EXPECT_EQ(call("folderRename", { { "path", "Real" }, { "name", "assets" } }), error("invalid_name", "\"assets\": reserved for images"));
    // "Nope" with a reserved name reports not_found, showing that the folder lookup runs before
    // the name check.
    EXPECT_EQ(call("folderRename", { { "path", "Nope" }, { "name", "assets" } }), error("not_found", "no folder at \"Nope\""));
}

TEST_F(Folders, RenameKeepsTheFolderAndCarriesPinsAndTargets)
{
    write("Projects/a.md", "a");
    write("Projects/b/c.md", "c");
    write("Projects 2/x.md", "x");
    write("Projects.md", "p");
    write("Other/o.md", "o");
    write(".quillmere/state.json",
        R"({"pinned":["Projects/a.md","Projects 2/x.md"],"targets":{"Projects.md":7,"Projects/b/c.md":5}})");
    // The inode is kept so later checks can prove the directory was renamed in place, not copied.
    auto const inode = status("Projects").st_ino;

    // Renaming to the current name answers with the same path and records no write.
    EXPECT_EQ(call("folderRename", { { "path", "Projects" }, { "name", "Projects" } }), (Json { { "path", "Projects" } }));
    EXPECT_FALSE(recorded("Projects"));

    EXPECT_EQ(call("folderRename", { { "path", "Projects" }, { "name", "Work" } }), (Json { { "path", "Work" } }));
    EXPECT_EQ(status("Work").st_ino, inode);
    EXPECT_FALSE(exists("Projects"));
    EXPECT_TRUE(recorded("Projects") && recorded("Work"));
    // Only paths beginning with "Projects/" are rewritten. "Projects 2/x.md" and "Projects.md"
    // share the text prefix but are left alone because no slash follows it.
    EXPECT_EQ(state(), (Json { { "pinned", { "Work/a.md", "Projects 2/x.md" } }, { "targets", { { "Projects.md", 7 }, { "Work/b/c.md", 5 } } } }));

    // A change of letter case alone renames the directory itself.
    EXPECT_EQ(call("folderRename", { { "path", "Work" }, { "name", "work" } }), (Json { { "path", "work" } }));
    EXPECT_EQ(status("work").st_ino, inode);
    EXPECT_FALSE(exists("Work"));
    EXPECT_EQ(state()["pinned"], (Json { "work/a.md", "Projects 2/x.md" }));

    // A name taken by another entry, in any case, gets a number.
    EXPECT_EQ(call("folderRename", { { "path", "work" }, { "name", "OTHER" } }), (Json { { "path", "OTHER 2" } }));
    EXPECT_EQ(read("Other/o.md"), "o");
    EXPECT_EQ(read("OTHER 2/a.md"), "a");
    EXPECT_EQ(call("folderRename", { { "path", "OTHER 2/b" }, { "name", "d" } }), (Json { { "path", "OTHER 2/d" } }));
    // A nested rename rewrites the target key "OTHER 2/b/c.md" to "OTHER 2/d/c.md".
    EXPECT_EQ(state()["targets"], (Json { { "OTHER 2/d/c.md", 5 }, { "Projects.md", 7 } }));
}

TEST_F(Folders, MoveRefusesItsOwnInsideByTextAlone)
{
    write("A/B/n.md", "n");
    write("AB/m.md", "m");
    // The destination is compared as case-folded text: "A" itself, "a", and anything under "a/"
    // are refused, whether or not that path exists.
    for (std::string_view inside : { "A", "a", "a/b", "A/B/C/D" }) {
        EXPECT_EQ(call("folderMove", { { "path", "A" }, { "toDir", inside } }),
            error("invalid_path", fmt::format("\"{}\" is \"A\" or inside it", inside)))
            << inside;
    }
    // "AB" only begins with the same letter.
    EXPECT_EQ(call("folderMove", { { "path", "A" }, { "toDir", "AB" } }), (Json { { "path", "AB/A" } }));
    EXPECT_EQ(read("AB/A/B/n.md"), "n");
    // "ab/a/b" now exists on disk as "AB/A/B". It is refused by its text alone, because it folds
    // to a path under "AB".
    EXPECT_EQ(call("folderMove", { { "path", "AB" }, { "toDir", "ab/a/b" } }), error("invalid_path", "\"ab/a/b\" is \"AB\" or inside it"));
}

TEST_F(Folders, MoveIntoAnotherFolderOrToTheTop)
{
    write("Top/B/n.md", "inner");
    write("B/keep.md", "keep");
    write("Top/B/assets/p.png", "png");
    write(".quillmere/state.json", R"({"pinned":["Top/B/n.md","B/keep.md"],"targets":{"Top/B/n.md":300}})");
    auto const inode = status("Top/B").st_ino;

    // Into its own parent: nothing is touched.
    EXPECT_EQ(call("folderMove", { { "path", "Top/B" }, { "toDir", "Top" } }), (Json { { "path", "Top/B" } }));
    EXPECT_EQ(workspace.own_writes->size(), 0u);

    // The top already has "B", so "Top/B" arrives as "B 2" with the same inode and its assets
    // intact. Pins and targets follow it.
    EXPECT_EQ(call("folderMove", { { "path", "Top/B" }, { "toDir", "" } }), (Json { { "path", "B 2" } }));
    EXPECT_EQ(status("B 2").st_ino, inode);
    EXPECT_EQ(read("B 2/assets/p.png"), "png");
    EXPECT_EQ(read("B/keep.md"), "keep");
    EXPECT_TRUE(recorded("Top/B") && recorded("B 2"));
    EXPECT_EQ(state(), (Json { { "pinned", { "B 2/n.md", "B/keep.md" } }, { "targets", { { "B 2/n.md", 300 } } } }));

    EXPECT_EQ(call("folderMove", { { "path", "B 2" }, { "toDir", "Top" } }), (Json { { "path", "Top/B 2" } }));
    EXPECT_EQ(state()["targets"], (Json { { "Top/B 2/n.md", 300 } }));
    EXPECT_EQ(call("folderMove", { { "path", "B" }, { "toDir", "Nope" } }), error("not_found", "no folder at \"Nope\""));
    // A destination ending in an assets folder is refused by its text before any lookup.
    EXPECT_EQ(call("folderMove", { { "path", "B" }, { "toDir", "Top/assets" } }), error("invalid_path", "\"Top/assets\": an assets folder"));
}

// Lets a test act at the moment of a directory rename.
class FolderRenameHook : public fs::ForwardingFileSystem {
public:
    explicit FolderRenameHook(fs::FileSystem& inner)
        : ForwardingFileSystem(inner)
    {
    }

    // When empty, the rename goes through untouched.
    std::function<void(std::string const&)> before_rename;

    fs::SysResult<void> rename_no_replace(std::string const& from, std::string const& to) override
    {
        if (before_rename)
            before_rename(to);
        return m_inner.rename_no_replace(from, to);
    }
};

TEST_F(Folders, AFolderThatAppearsAtTheNewNameIsNeverReplaced)
{
    // A plain rename of a directory would silently replace an empty one.
    write("Mine/n.md", "mine");
    std::filesystem::create_directories(path("Dest"));
    FolderRenameHook hook(checking);
    // The hook creates an empty directory at the destination in the window before the rename.
    // rename_no_replace must then fail with EEXIST rather than replace it.
    hook.before_rename = [](std::string const& to) { std::filesystem::create_directory(to); };
    workspace.files = &hook;

    EXPECT_EQ(call("folderRename", { { "path", "Mine" }, { "name", "Theirs" } }), error("io", "File exists (os error 17)"));
    EXPECT_EQ(call("folderMove", { { "path", "Mine" }, { "toDir", "Dest" } }), error("io", "File exists (os error 17)"));
    EXPECT_EQ(read("Mine/n.md"), "mine");
    EXPECT_TRUE(std::filesystem::is_directory(path("Theirs")));
    // The hook created "Dest/Mine" during the refused move. It stays an empty directory, while the
    // source keeps its note.
    EXPECT_TRUE(std::filesystem::is_directory(path("Dest/Mine")));
}

TEST_F(Folders, AStateThatCannotBeSavedIsReportedAfterTheRename)
{
    write("Projects/a.md", "a");
    write(".quillmere/state.json", R"({"pinned":["Projects/a.md"],"targets":{}})");
    test::PathFaultFileSystem faults(checking);
    // Only the open of the temporary state file under .quillmere fails, with EIO. The rename
    // itself succeeds, so the error is reported afterwards: the folder is "Work" but state.json
    // still pins the old path.
    faults.fault = [](std::string_view call, std::string const& at) {
        return call == "open" && at.find("/.quillmere/.state.json.tmp-") != std::string::npos ? EIO : 0;
    };
    workspace.files = &faults;
    EXPECT_EQ(call("folderRename", { { "path", "Projects" }, { "name", "Work" } }), error("io", "Input/output error (os error 5)"));
    EXPECT_EQ(read("Work/a.md"), "a");
    EXPECT_EQ(state()["pinned"], (Json { "Projects/a.md" }));
}

}
}
