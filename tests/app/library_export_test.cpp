// The library copied into a dated folder: complete or not at all, never over
// anything that is there.

#include <filesystem>

#include <gmock/gmock.h>

#include "app/export/library_export.hpp"
#include "app/platform/linux/real_paths.hpp"
#include "support/fixtures.hpp"

namespace qm::app::test {
namespace {

namespace stdfs = std::filesystem;

// Builds a small library in a temporary folder before each test, plus an empty output folder. The
// library holds two notes, a picture in a subfolder, a hidden file, a top-level ".quillmere"
// folder with a trash folder and a pins file, a nested folder of the same name under Trips, and a
// symlink to a note.
class LibraryExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // create_directories makes every missing parent, so this call also creates the library
        // root itself.
        stdfs::create_directories(root + "/Trips/assets");
        stdfs::create_directories(root + "/.quillmere/trash");
        stdfs::create_directories(root + "/Trips/.quillmere");
        stdfs::create_directories(out);
        qm::test::write_file(root + "/Note.md", "# Note\n");
        qm::test::write_file(root + "/Trips/Oslo.md", "# Oslo\n![map](assets/map.png)\n");
        // The explicit length of 10 keeps the two trailing NUL bytes, which the string's C-string
        // constructor would otherwise drop.
        qm::test::write_file(root + "/Trips/assets/map.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        qm::test::write_file(root + "/.DS_Store", "hidden");
        qm::test::write_file(root + "/.quillmere/pins.json", "[]");
        qm::test::write_file(root + "/Trips/.quillmere/kept", "deeper down");
        // The export must leave this link out, so a copy that follows links would fail the first
        // test.
        stdfs::create_symlink(root + "/Note.md", root + "/Link.md");
    }

    // Relative path → bytes, links listed as "link".
    std::map<std::string, std::string> tree(std::string const& top)
    {
        // Maps each entry's path relative to top to its contents, "link" or "folder", so trees
        // under different roots compare equal with one map comparison.
        std::map<std::string, std::string> found;
        // The recursive iterator does not descend into directory symlinks by default, so only real
        // folders are walked.
        for (auto const& entry : stdfs::recursive_directory_iterator(top)) {
            auto relative = entry.path().lexically_relative(top).string();
            // The symlink test must come first, because is_regular_file follows the link and would
            // record the target note's bytes instead.
            if (entry.is_symlink())
                found[relative] = "link";
            else if (entry.is_regular_file())
                found[relative] = qm::test::read_file(entry.path());
            else
                found[relative] = "folder";
        }
        return found;
    }

    // The member order matters: root and out are initialised from dir, so dir must be declared
    // before them.
    qm::test::TempDir dir;
    std::string root = dir / "Notes";
    std::string out = dir / "out";
    RealPaths paths;
};

// The expected tree is the source minus the link and minus every path starting with ".quillmere".
// starts_with only matches at the top level, so "Trips/.quillmere/kept" and the hidden ".DS_Store"
// must still be copied.
TEST_F(LibraryExport, CopiesEveryNoteAndPictureButTheAppFolderAndLinks)
{
    // The date is passed in by the caller, so the folder name is fixed and the test does not
    // depend on the clock.
    auto made = export_all_job(fs::system_fs(), paths, root, out, "2024-03-07");
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(*made, out + "/Quillmere Export 2024-03-07");
    auto copied = tree(*made);
    auto expected = tree(root);
    expected.erase("Link.md");
    std::erase_if(expected, [](auto const& item) { return item.first.starts_with(".quillmere"); });
    EXPECT_EQ(copied, expected);
    EXPECT_TRUE(copied.contains("Trips/.quillmere/kept"));
    EXPECT_EQ(tree(out).count("Quillmere Export 2024-03-07"), 1u);
    // Only the result in the chosen folder: the temporary is gone.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(out), {}), 1);
}

// Both a plain file and a dangling symlink count as taken names. The first free suffix is
// therefore 3, and a second export takes 4.
TEST_F(LibraryExport, TakenNamesCountUpward)
{
    qm::test::write_file(out + "/Quillmere Export 2024-03-07", "a file of that name");
    stdfs::create_symlink(out + "/nowhere", out + "/Quillmere Export 2024-03-07 2");
    auto made = export_all_job(fs::system_fs(), paths, root, out, "2024-03-07");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, out + "/Quillmere Export 2024-03-07 3");
    EXPECT_EQ(export_all_job(fs::system_fs(), paths, root, out, "2024-03-07").value(), out + "/Quillmere Export 2024-03-07 4");
}

TEST_F(LibraryExport, AFolderThatAppearsDuringTheCopyIsLeftAlone)
{
    // The hook runs after the copy and before the temporary is moved into place. Creating the
    // target there checks that the final step refuses an existing folder rather than replacing it.
    auto target = out + "/Quillmere Export 2024-03-07";
    // An empty folder, which a plain rename would replace without a word.
    auto made = export_all_job(fs::system_fs(), paths, root, out, "2024-03-07", [&] { stdfs::create_directory(target); });
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, "io");
    EXPECT_EQ(made.error().message, target + " appeared meanwhile");
    // The planted folder stays untouched and empty, and it is the only entry in out, so the
    // temporary was removed.
    EXPECT_TRUE(stdfs::is_empty(target));
    EXPECT_EQ(std::distance(stdfs::directory_iterator(out), {}), 1);
}

// Each refusal is checked for its error code, and for its message when one is given. After all the
// cases, neither the output folder nor the library has gained anything.
TEST_F(LibraryExport, RefusalsWriteNothing)
{
    struct Case {
        std::string root, parent, code, message;
    };
    // This symlink places a path outside the library's spelling that still resolves inside it.
    // Refusing it shows that the check compares resolved paths.
    stdfs::create_directory_symlink(root + "/Trips", dir / "into-library");
    for (auto const& c : std::vector<Case> {
             { root, root, "invalid_path", "the export cannot go inside the library" },
             { root, root + "/Trips", "invalid_path", "the export cannot go inside the library" },
             { root, dir / "into-library", "invalid_path", "the export cannot go inside the library" },
             { root, dir / "gone", "not_found", "no folder at " + (dir / "gone") },
             { dir / "missing", out, "workspace_missing", "" },
         }) {
        auto made = export_all_job(fs::system_fs(), paths, c.root, c.parent, "2024-03-07");
        ASSERT_FALSE(made) << c.parent;
        EXPECT_EQ(made.error().code, c.code) << c.parent;
        // An empty expected message means only the code is checked.
        if (!c.message.empty()) {
            EXPECT_EQ(made.error().message, c.message);
        }
    }
    EXPECT_TRUE(stdfs::is_empty(out));
    EXPECT_FALSE(tree(root).contains("Quillmere Export 2024-03-07"));
}

// The failing write must leave no temporary, and the error must carry the operating system's code.
TEST_F(LibraryExport, AFailedCopyLeavesNoTemporary)
{
    // A file system that runs out of space on the third file written.
    struct FullDisk : fs::ForwardingFileSystem {
        using ForwardingFileSystem::ForwardingFileSystem;
        fs::SysResult<size_t> write(int fd, void const* buffer, size_t size) override
        {
            // writes counts every call, so the third and each later write fail.
            return ++writes >= 3 ? fs::sys_fail(ENOSPC) : m_inner.write(fd, buffer, size);
        }
        // Cloning and range copy are made to fail so the copy falls back to plain writes, where
        // the failure is injected.
        fs::SysResult<void> clone_file(int, int) override { return fs::sys_fail(EOPNOTSUPP); }
        fs::SysResult<size_t> copy_range(int, int, size_t) override { return fs::sys_fail(EXDEV); }
        int writes = 0;
    } full(fs::system_fs());
    auto made = export_all_job(full, paths, root, out, "2024-03-07");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, "io");
    // 28 is ENOSPC's value on Linux, the errno that write injects.
    EXPECT_THAT(made.error().message, ::testing::HasSubstr("(os error 28)"));
    EXPECT_TRUE(stdfs::is_empty(out));
}

// export_date formats in the local time zone, so TZ is set and tzset is called before each check,
// then cleared.
TEST(LibraryExportDate, LocalDateZeroPadded)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(export_date(1709769600), "2024-03-07"); // 2024-03-07 00:00 UTC
    // A time five seconds before the epoch still gives the epoch's own date.
    EXPECT_EQ(export_date(-5), "1970-01-01");
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // EST5 is five hours behind UTC, so the same midnight instant falls on the previous evening
    // and the previous day.
    EXPECT_EQ(export_date(1709769600), "2024-03-06");
    ::unsetenv("TZ");
    ::tzset();
}

}
}
