// The note operations through dispatch, on small workspaces on disk: the
// answers, the files, their stamps and inodes, state.json and the records of
// the own-write registry.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <nlohmann/json.hpp>

#include "dispatch.hpp"
#include "notes.hpp"
#include "own_writes.hpp"
#include "stamp.hpp"
#include "state.hpp"
#include "core/support/workspace_test.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"

namespace qm {
namespace {

using test::error;
using test::Json;

class Notes : public test::WorkspaceTest { };

TEST_F(Notes, CreateChoosesAFreeNameAndNeverReplaces)
{
    // The answer carries the created path and the stamp of the bytes just written. noteSave below
    // expects the same stamp for "abc".
    EXPECT_EQ(call("noteCreate", { { "dir", "" }, { "stem", "Plan" }, { "content", "abc" } }),
        (Json { { "path", "Plan.md" }, { "stamp", "e71fa2190541574b" } }));
    // A taken stem gets " 2", then " 3". "plan" counts as taken by "Plan.md" and "Plan 2.md", so
    // names are compared without regard to case and 3 is the next free number.
    EXPECT_EQ(call("noteCreate", { { "dir", "" }, { "stem", "Plan" }, { "content", "second" } })["path"], "Plan 2.md");
    EXPECT_EQ(call("noteCreate", { { "dir", "" }, { "stem", "plan" }, { "content", "" } })["path"], "plan 3.md");
    EXPECT_EQ(read("Plan.md"), "abc");
    EXPECT_EQ(read("Plan 2.md"), "second");
    EXPECT_EQ(read("plan 3.md"), "");
    // One registry entry for each created file.
    EXPECT_EQ(workspace.own_writes->size(), 3u);

    // Missing folders on the way are created, and each new folder is recorded along with the file.
    EXPECT_EQ(call("noteCreate", { { "dir", "a/b" }, { "stem", "Deep" }, { "content", "x" } })["path"], "a/b/Deep.md");
    EXPECT_EQ(read("a/b/Deep.md"), "x");
    EXPECT_TRUE(recorded("a") && recorded("a/b") && recorded("a/b/Deep.md"));
}

TEST_F(Notes, CreateRefusals)
{
    // A folder named assets at any depth is refused, and so is a stem that starts with a dot.
    EXPECT_EQ(call("noteCreate", { { "dir", "a/assets" }, { "stem", "x" }, { "content", "" } }),
        error("invalid_path", "\"a/assets\": an assets folder"));
    EXPECT_EQ(call("noteCreate", { { "dir", "" }, { "stem", ".x" }, { "content", "" } }),
        error("invalid_name", "\".x\": starts with a dot"));
    // Nothing is written through a link below the root.
    std::filesystem::create_directories(dir / "elsewhere");
    // With a symlink at link, creating link/sub fails with EEXIST instead of following the link,
    // and the link's target stays empty.
    std::filesystem::create_directory_symlink(dir / "elsewhere", path("link"));
    EXPECT_EQ(call("noteCreate", { { "dir", "link/sub" }, { "stem", "x" }, { "content", "" } }),
        error("io", "File exists (os error 17)"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    // With the root pointed at a folder that does not exist, the answer is workspace_missing
    // before anything is written.
    workspace.root = dir / "Missing";
    EXPECT_EQ(call("noteCreate", { { "dir", "" }, { "stem", "x" }, { "content", "" } }),
        error("workspace_missing", (dir / "Missing") + " does not exist"));
}

TEST_F(Notes, CreateKeepsWhatWasWrittenWhenTheFlushFails)
{
    test::FaultyFileSystem faulty;
    // The first fsync fails with EIO. The command reports the error, but the file already holds
    // its content and is not removed.
    faulty.fail_nth(test::FaultyFileSystem::Call::Fsync, 1, EIO);
    workspace.files = &faulty;
    EXPECT_EQ(call("noteCreate", { { "dir", "" }, { "stem", "Plan" }, { "content", "text" } }),
        error("io", "Input/output error (os error 5)"));
    EXPECT_EQ(read("Plan.md"), "text");
}

TEST_F(Notes, SaveGuardsWithTheStamp)
{
    write("a.md", "abc");
    // Saving the same bytes is a no-op: same inode, same modification time, and no registry entry.
    auto before = status("a.md");
    EXPECT_EQ(call("noteSave", { { "path", "a.md" }, { "content", "abc" }, { "expectedStamp", "e71fa2190541574b" } }),
        (Json { { "status", "ok" }, { "stamp", "e71fa2190541574b" } }));
    auto after = status("a.md");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(recorded("a.md"));

    // The expected stamp is not the file's, so nothing is written and the answer carries the
    // current content and its stamp for the caller to reconcile.
    EXPECT_EQ(call("noteSave", { { "path", "a.md" }, { "content", "new" }, { "expectedStamp", "cbf29ce484222325" } }),
        (Json { { "status", "conflict" }, { "current", { { "content", "abc" }, { "stamp", "e71fa2190541574b" } } } }));
    EXPECT_EQ(read("a.md"), "abc");
    EXPECT_FALSE(recorded("a.md"));

    // A matching stamp lets the write through. The answer carries the stamp of the new content,
    // and the write is recorded.
    auto saved = call("noteSave", { { "path", "a.md" }, { "content", "" }, { "expectedStamp", "e71fa2190541574b" } });
    EXPECT_EQ(saved, (Json { { "status", "ok" }, { "stamp", "cbf29ce484222325" } }));
    EXPECT_EQ(read("a.md"), "");
    EXPECT_TRUE(recorded("a.md"));

    // A missing note answers not_found, whatever the expected stamp.
    EXPECT_EQ(call("noteSave", { { "path", "missing.md" }, { "content", "" }, { "expectedStamp", "" } }),
        error("not_found", "no note at \"missing.md\""));
}

// Another program appends a line to the note at the very moment a save, a
// retitle or a move's reference rewrite puts the new file in place, on a file
// system that can exchange two entries and on one that cannot. The line is
// never lost: the save answers a conflict with it, the others take it in.
TEST_F(Notes, AnAppendLandingWhileTheNoteIsReplacedIsKept)
{
    std::string const png = std::string("\x89PNG\r\n\x1A\n", 8);
    std::string const line = "\nfrom another program\n";
    // The hook runs when the writer is about to put the new file in place and appends to the
    // target path, as another program would.
    auto append = [&](std::string const& target, std::string const&) { test::append_file(target, line); };
    // One round on a file system that can exchange two entries and one that refuses, each in its
    // own folder so neither round sees the other's files.
    for (bool refuse_exchange : { false, true }) {
        SCOPED_TRACE(refuse_exchange ? "no exchange" : "exchange");
        std::string const dir = refuse_exchange ? "Plain" : "Swap";
        test::WriterAtReplace writer(checking);
        writer.refuse_exchange = refuse_exchange;
        writer.at_replace = append;
        workspace.files = &writer;

        write(dir + "/a.md", "abc");
        // Set to 1 so that only one append lands during the replace that follows.
        writer.times = 1;
        std::string const theirs = "abc" + line;
        // The save was based on "abc", but the file now also holds the appended line. The save
        // answers a conflict carrying that text and leaves it on disk.
        EXPECT_EQ(call("noteSave", { { "path", dir + "/a.md" }, { "content", "abc typed" }, { "expectedStamp", content_stamp("abc") } }),
            (Json { { "status", "conflict" }, { "current", { { "content", theirs }, { "stamp", content_stamp(theirs) } } } }));
        EXPECT_EQ(read(dir + "/a.md"), theirs);
        // The record names the bytes that did not stay, so the watcher reports the change too.
        EXPECT_EQ(workspace.own_writes->last_record(dir + "/a.md")->outcome, OwnWriteOutcome::bytes("abc typed"));

        write(dir + "/Old.md", "# Old\nbody");
        writer.times = 1;
        // The retitle rewrites and renames the note, and the line appended during its replace ends
        // up in the new file.
        EXPECT_EQ(call("noteSetTitle", { { "path", dir + "/Old.md" }, { "line", "# New" }, { "stem", "New" } }),
            (Json { { "path", dir + "/New.md" } }));
        EXPECT_EQ(read(dir + "/New.md"), "# New\nbody" + line);

        // The picture's name is taken in the target folder, so the moved note's reference is rewritten.
        write(dir + "/From/trip.md", "![](assets/p.png)");
        write(dir + "/From/assets/p.png", png + "mine");
        write(dir + "/To/assets/p.png", png + "other");
        writer.times = 1;
        // p.png is taken in To/assets, so the picture becomes p-2.png. The line appended while the
        // rewritten note was put in place follows the new reference.
        EXPECT_EQ(call("noteMove", { { "path", dir + "/From/trip.md" }, { "dir", dir + "/To" } }), (Json { { "path", dir + "/To/trip.md" } }));
        EXPECT_EQ(read(dir + "/To/trip.md"), "![](assets/p-2.png)" + line);

        // Neither round leaves a file with .tmp- in its name anywhere in its folder.
        for (auto const& entry : std::filesystem::recursive_directory_iterator(path(dir)))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

        // A program that appends at every try: the retitle gives up, and keeps
        // every line. (Without the exchange a write that lands after the look
        // before the rename is put back after it; a second one into the new
        // file during that put-back is the one case that file system leaves.)
        if (refuse_exchange) {
            // Restores the checking file system before the next round starts.
            workspace.files = &checking;
            continue;
        }
        write(dir + "/Busy.md", "# Busy\n");
        // Enough triggers that every replace attempt during this retitle gets an append.
        writer.times = 1000;
        // (Only to its own version: the new file stands at the path for the
        // moment the old one is compared, and a write into it then goes.)
        writer.at_replace = [&](std::string const& target, std::string const&) {
            if (test::read_file(target).starts_with("# Busy"))
                test::append_file(target, line);
        };
        // The retitle gives up with an io error, and the note stays at its old name.
        EXPECT_EQ(call("noteSetTitle", { { "path", dir + "/Busy.md" }, { "line", "# Calm" }, { "stem", "Calm" } }),
            error("io", "\"" + dir + "/Busy.md\" kept changing while it was being rewritten"));
        // Four appends landed, and the file holds all four after the header.
        std::string busy = "# Busy\n";
        for (int i = 0; i < 4; ++i)
            busy += line;
        EXPECT_EQ(read(dir + "/Busy.md"), busy);

        workspace.files = &checking;
    }
}

TEST_F(Notes, SaveOverTextThatIsNotUtf8)
{
    // With a stamp that is not the file's, the save answers not_utf8 and leaves the bytes as they
    // are. With the file's own stamp, the next save replaces them.
    write("bad.md", "\xFF\xFE");
    EXPECT_EQ(call("noteSave", { { "path", "bad.md" }, { "content", "x" }, { "expectedStamp", "cbf29ce484222325" } }),
        error("not_utf8", "\"bad.md\" is not UTF-8 text"));
    EXPECT_EQ(read("bad.md"), "\xFF\xFE");
    EXPECT_EQ(call("noteSave", { { "path", "bad.md" }, { "content", "fixed" }, { "expectedStamp", "0a99c807b6f645b0" } })["status"], "ok");
    EXPECT_EQ(read("bad.md"), "fixed");
}

TEST_F(Notes, SaveKeepsModeAndAttributes)
{
    write("a.md", "old");
    // Mode 0640 and a user attribute must survive the replace, even though the file gets a new
    // inode.
    ASSERT_EQ(::chmod(path("a.md").c_str(), 0640), 0);
    // Some temporary folders refuse user attributes; the attribute check is then skipped instead
    // of failed.
    bool has_xattrs = ::setxattr(path("a.md").c_str(), "user.k", "v", 1, 0) == 0;
    auto before = status("a.md");
    EXPECT_EQ(call("noteSave", { { "path", "a.md" }, { "content", "new" }, { "expectedStamp", "1a0fad1921d08076" } })["status"], "ok")
        << "stamp of \"old\"";
    auto after = status("a.md");
    EXPECT_EQ(read("a.md"), "new");
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    if (has_xattrs) {
        char value[8] {};
        EXPECT_EQ(::getxattr(path("a.md").c_str(), "user.k", value, sizeof value), 1);
        EXPECT_EQ(value[0], 'v');
    } else {
        GTEST_LOG_(INFO) << "xattr part skipped: the temporary folder refuses user.* attributes";
    }
    // The replace leaves no .tmp- file next to the note.
    for (auto const& entry : std::filesystem::directory_iterator(dir / "Notes"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(Notes, RenameKeepsFolderExtensionAndPins)
{
    write("Plan.md", "p");
    write("other.md", "o");
    write("X.MD", "x");
    write("sub/n.md", "n");
    // The pins and the target must follow each rename in state.json.
    ASSERT_TRUE(call("statePin", { { "path", "other.md" }, { "pinned", true } }).contains("pinned"));
    ASSERT_TRUE(call("statePin", { { "path", "Plan.md" }, { "pinned", true } }).contains("pinned"));
    ASSERT_TRUE(call("statePin", { { "path", "X.MD" }, { "pinned", true } }).contains("pinned"));
    ASSERT_TRUE(call("stateSetTarget", { { "path", "Plan.md" }, { "target", 500 } }).contains("targets"));

    auto inode = status("Plan.md").st_ino;
    // Renaming to the current stem returns the same path and writes nothing.
    EXPECT_EQ(call("noteRename", { { "path", "Plan.md" }, { "stem", "Plan" } }), (Json { { "path", "Plan.md" } }));
    EXPECT_FALSE(recorded("Plan.md"));

    // A change of case alone renames the file in place, keeping its inode, and records both names.
    EXPECT_EQ(call("noteRename", { { "path", "Plan.md" }, { "stem", "plan" } }), (Json { { "path", "plan.md" } }));
    EXPECT_FALSE(exists("Plan.md"));
    EXPECT_EQ(status("plan.md").st_ino, inode);
    EXPECT_TRUE(recorded("Plan.md") && recorded("plan.md"));

    // other.md is taken, so the note takes "other 2.md" and other.md is left as it was.
    EXPECT_EQ(call("noteRename", { { "path", "plan.md" }, { "stem", "other" } }), (Json { { "path", "other 2.md" } }));
    EXPECT_EQ(read("other.md"), "o");
    EXPECT_EQ(read("other 2.md"), "p");
    // The extension keeps its case, and a note in a subfolder stays in that subfolder.
    EXPECT_EQ(call("noteRename", { { "path", "X.MD" }, { "stem", "Y" } }), (Json { { "path", "Y.MD" } }));
    EXPECT_EQ(call("noteRename", { { "path", "sub/n.md" }, { "stem", "m" } }), (Json { { "path", "sub/m.md" } }));
    // Plan.md's pin and target followed it to "other 2.md", X.MD's pin moved to Y.MD, and
    // other.md's pin stayed.
    EXPECT_EQ(state(), (Json { { "pinned", { "other.md", "other 2.md", "Y.MD" } }, { "targets", { { "other 2.md", 500 } } } }));

    // A stem containing a slash is refused instead of moving the note into a folder.
    EXPECT_EQ(call("noteRename", { { "path", "Y.MD" }, { "stem", "a/b" } }),
        error("invalid_name", "\"a/b\": contains / \\ or a control character"));
}

// A file system that lets a test act at the moment of the final rename.
class RenameHookFileSystem : public fs::ForwardingFileSystem {
public:
    RenameHookFileSystem()
        : ForwardingFileSystem(fs::system_fs())
    {
    }

    // Runs before each no-replace rename; a failing answer is returned without renaming, so a test
    // can plant a file at the target or fake an errno.
    std::function<fs::SysResult<void>(std::string const&, std::string const&)> before_rename;
    // Maps the path that lstat inspects, so a test can make two names point at one file as on a
    // case-insensitive mount; by default each path maps to itself.
    std::function<std::string(std::string const&)> lstat_alias = [](std::string const& path) { return path; };

    fs::SysResult<void> rename_no_replace(std::string const& from, std::string const& to) override
    {
        if (before_rename) {
            if (auto answer = before_rename(from, to); !answer)
                return answer;
        }
        return m_inner.rename_no_replace(from, to);
    }
    // Only the path is changed; the stat itself comes from the wrapped file system.
    fs::SysResult<fs::FileStat> lstat(std::string const& path) override { return m_inner.lstat(lstat_alias(path)); }
};

TEST_F(Notes, RenamesNeverReplaceAnotherFile)
{
    RenameHookFileSystem hook;
    workspace.files = &hook;
    write("a.md", "mine");

    // A file that appears after the name was chosen stays as it is.
    hook.before_rename = [&](std::string const&, std::string const& to) -> fs::SysResult<void> {
        // A file appears at the chosen name just before the rename, as if another program made it
        // after the name was picked.
        test::write_file(to, "theirs");
        return {};
    };
    // The no-replace rename fails with EEXIST, and both files keep their contents.
    EXPECT_EQ(call("noteRename", { { "path", "a.md" }, { "stem", "b" } }), error("io", "File exists (os error 17)"));
    EXPECT_EQ(read("a.md"), "mine");
    EXPECT_EQ(read("b.md"), "theirs");
    // A move into the note's own folder returns the same path without renaming, since the hook
    // would otherwise have overwritten a.md.
    EXPECT_EQ(call("noteMove", { { "path", "a.md" }, { "dir", "" } }), (Json { { "path", "a.md" } }));
    std::filesystem::create_directories(path("Sub"));
    EXPECT_EQ(call("noteMove", { { "path", "a.md" }, { "dir", "Sub" } }), error("io", "File exists (os error 17)"));
    EXPECT_EQ(read("Sub/a.md"), "theirs");
    EXPECT_EQ(read("a.md"), "mine");

    // A file system without RENAME_NOREPLACE gets a plain rename.
    hook.before_rename = [](std::string const&, std::string const&) -> fs::SysResult<void> { return fs::sys_fail(EINVAL); };
    // EINVAL from the no-replace rename makes the code fall back to a plain rename, which
    // succeeds.
    EXPECT_EQ(call("noteRename", { { "path", "a.md" }, { "stem", "c" } }), (Json { { "path", "c.md" } }));
    EXPECT_EQ(read("c.md"), "mine");

    // On a case-insensitive mount the new name already "exists": it is the note itself.
    hook.lstat_alias = [&](std::string const& p) { return p == path("C.md") ? path("c.md") : p; };
    hook.before_rename = [&](std::string const&, std::string const& to) -> fs::SysResult<void> {
        return to == path("C.md") ? fs::sys_fail(EEXIST) : fs::SysResult<void> {};
    };
    // lstat of C.md reports c.md and the no-replace rename fails with EEXIST, as on such a mount.
    // The rename still goes through because the existing name is the note itself.
    EXPECT_EQ(call("noteRename", { { "path", "c.md" }, { "stem", "C" } }), (Json { { "path", "C.md" } }));
    EXPECT_EQ(read("C.md"), "mine");
    EXPECT_FALSE(exists("c.md"));
}

TEST_F(Notes, SetTitleRewritesThenRenames)
{
    write("Old.md", "# Old\nbody");
    // The note's existence is checked before the line, so an invalid line for a missing note still
    // answers not_found.
    EXPECT_EQ(call("noteSetTitle", { { "path", "Nope.md" }, { "line", "x" }, { "stem", "s" } }),
        error("not_found", "no note at \"Nope.md\""));
    // A line must be empty or a single line that starts with #; a lone \r counts as a second line.
    for (std::string_view line : { "# a\nb", "# a\r", "no hash" }) {
        EXPECT_EQ(call("noteSetTitle", { { "path", "Old.md" }, { "line", line }, { "stem", "s" } }),
            error("invalid_args", "line must be empty or one line starting with #"))
            << line;
    }
    auto inode = status("Old.md").st_ino;
    // The same line and stem change nothing: same inode and no record.
    EXPECT_EQ(call("noteSetTitle", { { "path", "Old.md" }, { "line", "# Old" }, { "stem", "Old" } }), (Json { { "path", "Old.md" } }));
    EXPECT_EQ(status("Old.md").st_ino, inode);
    EXPECT_FALSE(recorded("Old.md"));

    // The new line is written into the text, then the file is renamed to the new stem.
    EXPECT_EQ(call("noteSetTitle", { { "path", "Old.md" }, { "line", "# New" }, { "stem", "New" } }), (Json { { "path", "New.md" } }));
    EXPECT_FALSE(exists("Old.md"));
    EXPECT_EQ(read("New.md"), "# New\nbody");

    // An empty line removes the heading. The stem is unchanged, so only the content changes.
    EXPECT_EQ(call("noteSetTitle", { { "path", "New.md" }, { "line", "" }, { "stem", "New" } }), (Json { { "path", "New.md" } }));
    EXPECT_EQ(read("New.md"), "body");

    write("bad.md", "\xFF");
    EXPECT_EQ(call("noteSetTitle", { { "path", "bad.md" }, { "line", "# x" }, { "stem", "x" } }),
        error("not_utf8", "\"bad.md\" is not UTF-8 text"));
}

TEST_F(Notes, MoveToOtherFolders)
{
    write("a.md", "plain");
    write("Work/a.md", "taken");
    std::filesystem::create_directories(path("Empty"));
    ASSERT_TRUE(call("statePin", { { "path", "a.md" }, { "pinned", true } }).contains("pinned"));

    auto inode = status("a.md").st_ino;
    // A move into the note's own folder changes nothing and records nothing.
    EXPECT_EQ(call("noteMove", { { "path", "a.md" }, { "dir", "" } }), (Json { { "path", "a.md" } }));
    EXPECT_EQ(workspace.own_writes->size(), 0u);
    // A missing target folder is not_found, and an assets folder is refused.
    EXPECT_EQ(call("noteMove", { { "path", "a.md" }, { "dir", "Nope" } }), error("not_found", "no folder at \"Nope\""));
    EXPECT_EQ(call("noteMove", { { "path", "a.md" }, { "dir", "Work/assets" } }),
        error("invalid_path", "\"Work/assets\": an assets folder"));

    // Work/a.md is taken, so the note becomes "a 2.md" with the same inode, and its pin follows.
    EXPECT_EQ(call("noteMove", { { "path", "a.md" }, { "dir", "Work" } }), (Json { { "path", "Work/a 2.md" } }));
    EXPECT_EQ(status("Work/a 2.md").st_ino, inode);
    EXPECT_EQ(read("Work/a.md"), "taken");
    EXPECT_TRUE(recorded("a.md") && recorded("Work/a 2.md"));
    EXPECT_EQ(state()["pinned"], (Json { "Work/a 2.md" }));

    // Moving back keeps the name "a 2.md", because a.md no longer exists at the root; the pin
    // follows again.
    EXPECT_EQ(call("noteMove", { { "path", "Work/a 2.md" }, { "dir", "" } }), (Json { { "path", "a 2.md" } }));
    EXPECT_EQ(state()["pinned"], (Json { "a 2.md" }));
}

TEST_F(Notes, MoveCarriesPictures)
{
    std::string const only = std::string("\x89PNG\r\n\x1A\n", 8) + "only";
    std::string const shared = std::string("\x89PNG\r\n\x1A\n", 8) + "shared";
    std::string const clash = std::string("\x89PNG\r\n\x1A\n", 8) + "clash";
    // References come as inline images, a ./ path, and a reference definition used by a reference
    // image, so the move has to find and rewrite each form.
    std::string const text = "# Trip\n![](assets/only.png) ![](./assets/shared.png)\n[p]: assets/p.png\n![again](assets/p.png)\n";
    write("Travel/trip.md", text);
    // other.md still uses shared.png, so that picture is copied, not moved.
    write("Travel/other.md", "<img src=\"assets/shared.png\">");
    write("Travel/assets/only.png", only);
    write("Travel/assets/shared.png", shared);
    write("Travel/assets/p.png", only + "p");
    // Home already has a different p.png, so the carried one becomes p-2.png and both references
    // to it are rewritten; only.png and shared.png keep their names and references.
    write("Home/assets/p.png", clash);
    std::string const stamp = call("noteRead", { { "path", "Travel/trip.md" } })["stamp"];

    EXPECT_EQ(call("noteMove", { { "path", "Travel/trip.md" }, { "dir", "Home" } }), (Json { { "path", "Home/trip.md" } }));
    EXPECT_FALSE(exists("Travel/trip.md"));
    EXPECT_FALSE(exists("Travel/assets/only.png"));
    EXPECT_EQ(read("Home/assets/only.png"), only);
    EXPECT_EQ(read("Travel/assets/shared.png"), shared);
    EXPECT_EQ(read("Home/assets/shared.png"), shared);
    EXPECT_EQ(read("Home/assets/p.png"), clash);
    EXPECT_EQ(read("Home/assets/p-2.png"), only + "p");
    EXPECT_FALSE(exists("Travel/assets/p.png"));
    EXPECT_EQ(read("Home/trip.md"), "# Trip\n![](assets/only.png) ![](./assets/shared.png)\n[p]: assets/p-2.png\n![again](assets/p-2.png)\n");
    // Every source and destination that was touched is recorded, including both locations of the
    // note.
    for (auto rel : { "Travel/assets/only.png", "Home/assets/only.png", "Travel/assets/shared.png", "Home/assets/shared.png",
             "Travel/assets/p.png", "Home/assets/p-2.png", "Travel/trip.md", "Home/trip.md" })
        EXPECT_TRUE(recorded(rel)) << rel;

    // The rewrite changed the note's bytes, so the stamp read before is stale.
    EXPECT_EQ(call("noteSave", { { "path", "Home/trip.md" }, { "content", "x" }, { "expectedStamp", stamp } })["status"], "conflict");
}

TEST_F(Notes, MoveReportsItsCarries)
{
    std::string const png = std::string("\x89PNG\r\n\x1A\n", 8);
    // a.png is used only by n.md, so it is moved. b.png is also used by keep.md, so it is copied.
    // c.png already has an identical copy in To/assets, so only the source is removed.
    write("From/n.md", "![](assets/a.png) ![](assets/b.png) ![](assets/c.png)");
    write("From/keep.md", "![](assets/b.png)");
    write("From/assets/a.png", png + "a");
    write("From/assets/b.png", png + "b");
    write("From/assets/c.png", png + "c");
    write("To/assets/c.png", png + "c");
    std::filesystem::create_directories(path("To"));

    // move_note_file is called directly to see the list of carries beside the resulting path.
    auto moved = move_note_file(workspace, "From/n.md", "To");
    ASSERT_TRUE(moved.path) << moved.path.error().message;
    EXPECT_EQ(*moved.path, "To/n.md");
    std::vector<AssetCarry> const expected = {
        { AssetCarry::Kind::Moved, "From/assets/a.png", "To/assets/a.png", path("From/assets/a.png"), path("To/assets/a.png") },
        { AssetCarry::Kind::Copied, "From/assets/b.png", "To/assets/b.png", path("From/assets/b.png"), path("To/assets/b.png") },
        { AssetCarry::Kind::Deduplicated, "From/assets/c.png", "To/assets/c.png", path("From/assets/c.png"), path("To/assets/c.png") },
    };
    EXPECT_EQ(moved.carries, expected);
    EXPECT_FALSE(exists("From/assets/c.png"));

    // A failure after some pictures were carried still reports them.
    write("From/m.md", "![](assets/d.png) ![](assets/e.png)");
    write("From/assets/d.png", png + "d");
    write("From/assets/e.png", png + "e");
    test::FaultyFileSystem faulty;
    faulty.fail_nth(test::FaultyFileSystem::Call::Rename, 2, EIO); // e.png, after d.png moved
    workspace.files = &faulty;
    // The move fails with io and the note stays in From, but the carry that already happened is
    // still reported.
    auto failed = move_note_file(workspace, "From/m.md", "To");
    ASSERT_FALSE(failed.path);
    EXPECT_EQ(failed.path.error(), (CommandError { "io", "Input/output error (os error 5)" }));
    ASSERT_EQ(failed.carries.size(), 1u);
    EXPECT_EQ(failed.carries[0].to_path, "To/assets/d.png");
    EXPECT_TRUE(exists("From/m.md"));
}

TEST_F(Notes, MoveWithoutPictures)
{
    std::string const png = std::string("\x89PNG\r\n\x1A\n", 8);
    // Not UTF-8: the note moves and its pictures stay.
    write("A/bin.md", "![](assets/a.png)\xFF");
    write("A/assets/a.png", png);
    // A reference that decodes to NUL never reaches the file system, so
    // "assets/x" is not mistaken for it.
    write("A/nul.md", "![](assets/x%00.png)");
    write("A/assets/x", png + "x");
    std::filesystem::create_directories(path("B"));

    // Both notes move, but neither takes a picture with it, and no assets folder is created in B.
    EXPECT_EQ(call("noteMove", { { "path", "A/bin.md" }, { "dir", "B" } }), (Json { { "path", "B/bin.md" } }));
    EXPECT_EQ(call("noteMove", { { "path", "A/nul.md" }, { "dir", "B" } }), (Json { { "path", "B/nul.md" } }));
    EXPECT_EQ(read("A/assets/a.png"), png);
    EXPECT_EQ(read("A/assets/x"), png + "x");
    EXPECT_FALSE(exists("B/assets"));
    // The reference that decodes to NUL is kept exactly as written.
    EXPECT_EQ(read("B/nul.md"), "![](assets/x%00.png)");
}

TEST_F(Notes, DiscardOnlyWhatHoldsNothing)
{
    // Content made only of text space and a byte-order mark counts as empty. The note is removed,
    // its pin and target are dropped, and the removal is recorded.
    write("blank.md", " \n\t\r\n\xE3\x80\x80\xEF\xBB\xBF");
    ASSERT_TRUE(call("statePin", { { "path", "blank.md" }, { "pinned", true } }).contains("pinned"));
    ASSERT_TRUE(call("stateSetTarget", { { "path", "blank.md" }, { "target", 10 } }).contains("targets"));
    EXPECT_EQ(call("noteDiscardEmpty", { { "path", "blank.md" } }), (Json { { "removed", true } }));
    EXPECT_FALSE(exists("blank.md"));
    EXPECT_EQ(state(), (Json { { "pinned", Json::array() }, { "targets", Json::object() } }));
    EXPECT_TRUE(recorded("blank.md"));

    write("empty.md", "");
    // A file with no bytes at all is removed as well.
    EXPECT_EQ(call("noteDiscardEmpty", { { "path", "empty.md" } }), (Json { { "removed", true } }));

    // U+0085 is not text space, bytes that are not UTF-8 count as content, and any visible
    // character keeps the note. Each of these stays exactly as written.
    for (std::string_view kept : { "\xC2\x85", "\xFF", "x", " x " }) {
        write("kept.md", kept);
        EXPECT_EQ(call("noteDiscardEmpty", { { "path", "kept.md" } }), (Json { { "removed", false } })) << kept;
        EXPECT_EQ(read("kept.md"), kept);
    }
    // A missing note answers not_found instead of reporting removed false.
    EXPECT_EQ(call("noteDiscardEmpty", { { "path", "gone.md" } }), error("not_found", "no note at \"gone.md\""));
}

}
}
