// "assetImport", "assetCopy" and carrying pictures between folders, through
// dispatch on small workspaces.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>

#include "assets.hpp"
#include "core/support/workspace_test.hpp"
#include "pictures.hpp"
#include "support/locations.hpp"

namespace qm {
namespace {

using test::error;
using test::Json;

std::string const png = std::string("\x89PNG\r\n\x1A\n", 8);
std::string const gif = "GIF89a";

class Assets : public test::WorkspaceTest {
protected:
    // Sends the bytes base64-encoded under the camelCase keys the operation decodes. Callers then
    // compare against plain byte strings.
    Json import(std::string_view note_dir, std::string_view name, std::string_view bytes)
    {
        return call("assetImport", { { "noteDir", note_dir }, { "name", name }, { "bytesBase64", base64_encode(bytes) } });
    }
    // Sorts the names so comparisons do not depend on the order the directory yields them. Names
    // beginning with a dot are listed too.
    std::vector<std::string> listing(std::string_view rel) const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(path(rel)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The stored name takes its extension from the detected picture type. A matching extension is kept
// as written (Photo.JPG). A wrong one is replaced (Photo.JPG becomes Photo.png). One from another
// type of file is kept with the detected type appended (notes.txt.png). An empty name becomes
// "image". Folder parts and a leading dot are dropped.
TEST_F(Assets, ImportNamesFollowTheBytes)
{
    struct Case {
        std::string name;
        std::string bytes;
        Json answer;
    };
    Case const cases[] = {
        { "Photo.JPG", png + "1", { { "path", "assets/Photo.png" } } },
        { "Photo.JPG", "\xFF\xD8\xFF" "2", { { "path", "assets/Photo.JPG" } } },
        { "notes.txt", png + "3", { { "path", "assets/notes.txt.png" } } },
        { "", gif + "4", { { "path", "assets/image.gif" } } },
        { "../../x/.hidden.gif", gif + "5", { { "path", "assets/hidden.gif" } } },
        { "pic.jpg", std::string("\0\0\0\x18" "ftypmif1", 12) + "6", { { "path", "assets/pic.heic" } } },
        { "pic.avif", std::string("\0\0\0\x18" "ftypavif", 12) + "7", error("not_image", "not a PNG, JPEG, GIF, WebP or HEIC image") },
        { "text.png", "just text", error("not_image", "not a PNG, JPEG, GIF, WebP or HEIC image") },
    };
    // The note folder has to exist first; a missing one is refused as not_found.
    std::filesystem::create_directories(path("Trip"));
    for (auto const& c : cases)
        EXPECT_EQ(import("Trip", c.name, c.bytes), c.answer) << c.name;
    // The listing also proves the two refused imports left no file behind.
    EXPECT_EQ(listing("Trip/assets"),
        (std::vector<std::string> { "Photo.JPG", "Photo.png", "hidden.gif", "image.gif", "notes.txt.png", "pic.heic" }));
    EXPECT_EQ(read("Trip/assets/hidden.gif"), gif + "5");
    // Both the assets folder the import created and the picture inside it must be recorded by the
    // workspace.
    EXPECT_TRUE(recorded("Trip/assets") && recorded("Trip/assets/hidden.gif"));
}

TEST_F(Assets, ImportStoresEachPictureOnce)
{
    EXPECT_EQ(import("", "x.png", png + "a"), (Json { { "path", "assets/x.png" } }));
    EXPECT_EQ(import("", "other name.png", png + "a"), (Json { { "path", "assets/x.png" } }));
    EXPECT_EQ(import("", "x.png", png + "b"), (Json { { "path", "assets/x-2.png" } }));
    EXPECT_EQ(import("", "x.png", png + "c"), (Json { { "path", "assets/x-3.png" } }));
    EXPECT_EQ(import("", "X.PNG", png + "d"), (Json { { "path", "assets/X-4.PNG" } }));
    EXPECT_EQ(listing("assets"), (std::vector<std::string> { "X-4.PNG", "x-2.png", "x-3.png", "x.png" }));
    EXPECT_EQ(read("assets/x-2.png"), png + "b");

    // Several equal files: the smallest name answers.
    write("B/assets/b.png", png + "z");
    write("B/assets/a.png", png + "z");
    write("B/assets/.c.png", png + "z");
    // Among equal files, a.png answers before b.png. .c.png is passed over even though "." sorts
    // before "a".
    EXPECT_EQ(import("B", "new.png", png + "z"), (Json { { "path", "assets/a.png" } }));
}

TEST_F(Assets, ImportRefusals)
{
    EXPECT_EQ(import("Nope", "a.png", png), error("not_found", "no folder at \"Nope\""));
    EXPECT_EQ(import("a/assets", "a.png", png), error("invalid_path", "\"a/assets\": an assets folder"));
    // A text with spaces in it is refused as invalid_args, before any folder is examined.
    EXPECT_EQ(call("assetImport", { { "noteDir", "" }, { "name", "a" }, { "bytesBase64", "iVBO R w0K" } }),
        error("invalid_args", "bytesBase64 is not base64"));
    // A missing folder is reported before an oversized picture.
    std::string const big(34952535, 'A');
    // The text is one character longer than the limit test below accepts, yet the missing folder
    // is reported instead of the size.
    EXPECT_EQ(call("assetImport", { { "noteDir", "Nope" }, { "name", "a" }, { "bytesBase64", big } }),
        error("not_found", "no folder at \"Nope\""));

    // An "assets" link is never written through.
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directories(path("L"));
    std::filesystem::create_directory_symlink(dir / "elsewhere", path("L/assets"));
    // The import refuses with the operating system's "File exists" error rather than following the
    // link. The next line checks the link's target stayed empty.
    EXPECT_EQ(import("L", "a.png", png), error("io", "File exists (os error 17)"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

// Both sides of the size limit, as scripts send them: through qm-op's batch
// mode, since texts this long exceed the command-line limit.
TEST(AssetImportLimit, ThirtyFiveMegabytesOfBase64)
{
    // A bare temporary directory without the workspace fixture, since the work is done by the
    // qm-op program.
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Notes");
    {
        std::ofstream batch(dir / "batch.jsonl", std::ios::binary);
        // Each length is one side of the limit. The shorter text passes the size check and fails
        // only as not an image. One character more is refused as too_large.
        for (size_t length : { 34952534, 34952535 }) {
            Json line = { { "op", "assetImport" }, { "args", { { "noteDir", "" }, { "name", "a" }, { "bytesBase64", std::string(length, 'A') } } } };
            batch << line.dump() << "\n";
        }
    }
    std::string command = qm::test::binary_path("tools/qm-op/qm-op") + " --root '" + (dir / "Notes") + "' --batch < '"
        + (dir / "batch.jsonl") + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // Reads until fread returns zero, collecting everything qm-op printed to its standard output.
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    // qm-op exits with status 0 even though both operations were refused. Each refusal is reported
    // as an "err" line in the output.
    ASSERT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
    EXPECT_EQ(out,
        "{\"err\":{\"code\":\"not_image\",\"message\":\"not a PNG, JPEG, GIF, WebP or HEIC image\"}}\n"
        "{\"err\":{\"code\":\"too_large\",\"message\":\"an image is at most 26214400 bytes\"}}\n");
    // Neither line of the batch may have created the assets folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "Notes/assets"));
}

// A picture clashing with different bytes in the target is copied as a-2.png. Both the inline
// "./assets/" form and the reference definition are rewritten to that name. The sub-folder picture
// keeps its name. The missing picture and the symbolic link are left in the text unchanged, and no
// link.png appears in B.
TEST_F(Assets, CopyRenamesOnClashInEachReferenceForm)
{
    write("A/assets/a.png", png + "mine");
    write("A/assets/sub/s.png", png + "sub");
    write("B/assets/a.png", png + "theirs");
    std::filesystem::create_symlink(path("A/assets/a.png"), path("A/assets/link.png"));
    std::string const text = "![](./assets/a.png)\n[x]: assets/a.png\n![](assets/sub/s.png) ![](assets/missing.png) ![](assets/link.png)";

    EXPECT_EQ(call("assetCopy", { { "fromDir", "A" }, { "toDir", "B" }, { "content", text } }),
        (Json { { "content", "![](./assets/a-2.png)\n[x]: assets/a-2.png\n![](assets/sub/s.png) ![](assets/missing.png) ![](assets/link.png)" } }));
    EXPECT_EQ(read("B/assets/a-2.png"), png + "mine");
    EXPECT_EQ(read("B/assets/a.png"), png + "theirs");
    EXPECT_EQ(read("B/assets/sub/s.png"), png + "sub");
    EXPECT_EQ(read("A/assets/a.png"), png + "mine");
    EXPECT_EQ(listing("B/assets"), (std::vector<std::string> { "a-2.png", "a.png", "sub" }));
    EXPECT_TRUE(recorded("B/assets/a-2.png") && recorded("B/assets/sub/s.png"));
}

// Identical bytes already in the target mean nothing is copied and the text comes back unchanged.
// The same holds when both folders are one. A missing target folder, and a source that is itself
// an assets folder, are refused.
TEST_F(Assets, CopyOfPicturesAlreadyThere)
{
    write("A/assets/a.png", png + "same");
    write("B/assets/a.png", png + "same");
    std::string const text = "![](./assets/a.png) [x]: assets/a.png";
    EXPECT_EQ(call("assetCopy", { { "fromDir", "A" }, { "toDir", "B" }, { "content", text } }), (Json { { "content", text } }));
    EXPECT_EQ(listing("B/assets"), (std::vector<std::string> { "a.png" }));
    EXPECT_EQ(read("A/assets/a.png"), png + "same");

    EXPECT_EQ(call("assetCopy", { { "fromDir", "A" }, { "toDir", "A" }, { "content", text } }), (Json { { "content", text } }));
    EXPECT_EQ(listing("A/assets"), (std::vector<std::string> { "a.png" }));
    EXPECT_EQ(call("assetCopy", { { "fromDir", "A" }, { "toDir", "Nope" }, { "content", text } }),
        error("not_found", "no folder at \"Nope\""));
    EXPECT_EQ(call("assetCopy", { { "fromDir", "A/assets" }, { "toDir", "B" }, { "content", text } }),
        error("invalid_path", "\"A/assets\": an assets folder"));
}

// Two folder names that answer one folder, as "Work" and "work" do on a
// case-insensitive volume: every path below root/work reaches root/Work.
class AliasingFileSystem : public fs::ForwardingFileSystem {
public:
    // The alias and the real name differ only in the case of the folder name directly below root.
    explicit AliasingFileSystem(std::string root)
        : ForwardingFileSystem(fs::system_fs())
        , m_alias(root + "/work")
        , m_real(root + "/Work")
    {
    }

    fs::SysResult<fs::FileStat> stat(std::string const& path) override { return m_inner.stat(map(path)); }
    fs::SysResult<fs::FileStat> lstat(std::string const& path) override { return m_inner.lstat(map(path)); }
    fs::SysResult<std::vector<fs::DirEntry>> list_dir(std::string const& path) override { return m_inner.list_dir(map(path)); }
    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override { return m_inner.open(map(path), flags, mode); }
    fs::SysResult<void> mkdir(std::string const& path, uint32_t mode) override { return m_inner.mkdir(map(path), mode); }
    // Both ends of a rename are mapped, so a move between the two names stays within one folder.
    fs::SysResult<void> rename(std::string const& from, std::string const& to) override { return m_inner.rename(map(from), map(to)); }
    fs::SysResult<void> rename_no_replace(std::string const& from, std::string const& to) override
    {
        return m_inner.rename_no_replace(map(from), map(to));
    }
    fs::SysResult<void> unlink(std::string const& path) override { return m_inner.unlink(map(path)); }

private:
    std::string map(std::string const& path) const
    {
        // The slash check keeps a sibling such as root/workshop from being mapped. For example,
        // root/work/assets/a.png becomes root/Work/assets/a.png.
        if (path == m_alias || path.starts_with(m_alias + "/"))
            return m_real + path.substr(m_alias.size());
        return path;
    }

    std::string m_alias;
    std::string m_real;
};

TEST_F(Assets, OneFolderUnderTwoNamesKeepsItsPictures)
{
    write("Work/n.md", "![](assets/a.png)");
    write("Work/assets/a.png", png + "only copy");
    // From here on, the workspace reaches the disk only through the aliasing layer. The layer is a
    // local, so it lives until the end of the test.
    AliasingFileSystem aliasing(workspace.root);
    workspace.files = &aliasing;

    std::vector<AssetCarry> carries;
    // Carrying from "Work" to "work" is a carry within one folder. It answers an empty text,
    // records no carries and leaves the only copy of the picture in place.
    auto carried = carry_note_assets(workspace, "Work", "n.md", "work", "assets/a.png", carries);
    ASSERT_TRUE(carried) << carried.error().message;
    EXPECT_EQ(*carried, "");
    EXPECT_TRUE(carries.empty());
    EXPECT_EQ(read("Work/assets/a.png"), png + "only copy");

    // Moving the note to "work" answers its current path "Work/n.md", and the folder still holds
    // just the note and its assets.
    EXPECT_EQ(call("noteMove", { { "path", "Work/n.md" }, { "dir", "work" } }), (Json { { "path", "Work/n.md" } }));
    EXPECT_EQ(listing("Work"), (std::vector<std::string> { "assets", "n.md" }));
    // Copying assets into the alias adds nothing and keeps the reference unchanged.
    EXPECT_EQ(call("assetCopy", { { "fromDir", "Work" }, { "toDir", "work" }, { "content", "![](assets/a.png)" } }),
        (Json { { "content", "![](assets/a.png)" } }));
    EXPECT_EQ(listing("Work/assets"), (std::vector<std::string> { "a.png" }));
}

}
}
