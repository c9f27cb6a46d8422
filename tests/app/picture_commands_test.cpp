// "asset_import_file": a picture dropped from a file manager, named by its
// "file://" address, stored as "assetImport" stores one; and everything a
// page could send to read some other file refused, with nothing written:
// above all a file the window never saw dropped. "dropped_files": the
// addresses of the last drop, as the window received them.

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/pictures/dropped_files.hpp"
#include "app/pictures/file_address.hpp"
#include "host_fixture.hpp"
#include "pictures.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;
namespace stdfs = std::filesystem;

std::string const png = std::string("\x89PNG\r\n\x1A\n", 8) + "drop";

class PictureCommands : public HostFixture {
protected:
    void SetUp() override
    {
        make_app();
        outside = dir / "Desktop";
        stdfs::create_directories(outside);
        stdfs::create_directories(stdfs::path(workspace_root()) / "Trip");
    }

    std::string write(std::string const& name, std::string const& bytes)
    {
        std::string path = outside + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // What the toolkit reports of a drop onto the main window.
    void drop(std::vector<std::string> uris) { record_drop(*app, std::move(uris)); }

    Reply dropped_files() { return call("dropped_files", "{}"); }

    Reply import(std::string const& note_dir, std::string const& url)
    {
        return call("asset_import_file", Json { { "args", { { "noteDir", note_dir }, { "url", url } } } }.dump());
    }

    // What the note folder holds below "assets", names only.
    std::vector<std::string> assets(std::string const& note_dir) const
    {
        std::vector<std::string> names;
        stdfs::path folder = stdfs::path(workspace_root()) / note_dir / "assets";
        if (stdfs::exists(folder)) {
            for (auto const& entry : stdfs::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string outside;
};

TEST_F(PictureCommands, StoresADroppedPictureAsAPastedOneIs)
{
    std::string const path = write("Drag Me.PNG", png);
    drop({ "file://" + path });
    auto first = import("Trip", "file://" + path);
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(first.value, (Json { { "path", "assets/Drag Me.PNG" } }));
    std::ifstream stored(stdfs::path(workspace_root()) / "Trip/assets/Drag Me.PNG", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), png);

    // The same file again, by an escaped address with the host named (the dropped
    // file all the same): the same bytes, reused, not copied.
    auto again = import("Trip", "file://localhost" + outside + "/Drag%20Me.PNG");
    ASSERT_TRUE(again.ok) << again.value;
    EXPECT_EQ(again.value, first.value);
    // Other bytes under the taken name, at the workspace root: a name of their own, from their type.
    write("Drag Me.PNG", std::string("GIF89a") + "other");
    EXPECT_EQ(import("Trip", "FILE://" + path).value, (Json { { "path", "assets/Drag Me.gif" } }));
    EXPECT_EQ(import("", "file://" + path).value, (Json { { "path", "assets/Drag Me.gif" } }));
    EXPECT_EQ(assets("Trip"), (std::vector<std::string> { "Drag Me.PNG", "Drag Me.gif" }));
}

TEST_F(PictureCommands, RefusesWhatIsNoLocalPictureFileAndWritesNothing)
{
    std::string const picture = write("shot.png", png);
    write("notes.txt", "just text");
    write("big.png", png + std::string(26214400, 'x'));
    stdfs::create_directories(outside + "/folder.png");
    stdfs::create_symlink(picture, outside + "/link.png");
    ASSERT_EQ(mkfifo((outside + "/fifo.png").c_str(), 0600), 0);
    std::string const not_local = "is not the address of a local file";
    std::string const not_dropped = "was not dropped onto the window";
    std::string const elsewhere = write("elsewhere.png", png);

    struct Case {
        std::string url;
        std::string code;
        std::string message; // a part of it
    };
    Case const cases[] = {
        { picture, "invalid_args", not_local },
        { "Desktop/shot.png", "invalid_args", not_local },
        { "file:shot.png", "invalid_args", not_local },
        { "https://example.com/shot.png", "invalid_args", not_local },
        { "file://otherhost" + picture, "invalid_args", not_local },
        { "file://" + outside + "/../Desktop/shot.png", "invalid_args", not_local },
        { "file://" + outside + "/%2E%2E/Desktop/shot.png", "invalid_args", not_local },
        { "file://" + outside + "//shot.png", "invalid_args", not_local },
        { "file://" + outside + "/shot%00.png", "invalid_args", not_local },
        { "file://" + outside + "/shot%2.png", "invalid_args", not_local },
        { "file://" + picture + "?x", "invalid_args", not_local },
        // A picture that is there, but that nobody dropped: the page cannot pick files to copy in.
        { "file://" + elsewhere, "invalid_args", not_dropped },
        { "file://" + outside + "/link.png", "invalid_path", "is a symbolic link" },
        { "file://" + outside + "/folder.png", "not_found", "no regular file at" },
        { "file://" + outside + "/fifo.png", "not_found", "no regular file at" },
        { "file://" + outside + "/missing.png", "not_found", "no regular file at" },
        { "file://" + outside + "/notes.txt", "not_image", "not a PNG, JPEG, GIF, WebP or HEIC image" },
        { "file://" + outside + "/big.png", "too_large", "an image is at most 26214400 bytes" },
    };
    // Everything but the file elsewhere was dropped: each refusal is the file's own.
    std::vector<std::string> uris = { "file://" + picture };
    for (auto const& c : cases) {
        if (c.message != not_dropped)
            uris.push_back(c.url);
    }
    drop(uris);
    for (auto const& c : cases) {
        auto reply = import("Trip", c.url);
        EXPECT_FALSE(reply.ok) << c.url;
        EXPECT_TRUE(is_error_object(reply.value, c.code)) << c.url << " " << reply.value;
        EXPECT_NE(reply.value.value("message", "").find(c.message), std::string::npos) << c.url << " " << reply.value;
    }
    // A note folder that is not there, or not below the library.
    EXPECT_TRUE(is_error_object(import("Nope", "file://" + picture).value, "not_found"));
    EXPECT_TRUE(is_error_object(import("../Desktop", "file://" + picture).value, "invalid_path"));
    EXPECT_TRUE(is_error_object(call("asset_import_file", R"({"args":{"noteDir":"Trip"}})").value, "invalid_args"));
    EXPECT_EQ(assets("Trip"), std::vector<std::string> {});
    EXPECT_FALSE(stdfs::exists(stdfs::path(workspace_root()) / "Trip/assets"));
}

TEST_F(PictureCommands, OnlyTheLastDropsFilesAreRead)
{
    std::string const one = write("one.png", png);
    std::string const two = write("two.png", png + "2");
    std::string const three = write("three.png", png + "3");
    EXPECT_EQ(dropped_files().value, (Json { { "urls", Json::array() } }));
    EXPECT_TRUE(is_error_object(import("Trip", "file://" + one).value, "invalid_args"));

    drop({ "file://" + one, "file:///tmp/notes.txt", "file://" + two });
    EXPECT_EQ(dropped_files().value, (Json { { "urls", { "file://" + one, "file:///tmp/notes.txt", "file://" + two } } }));
    EXPECT_TRUE(import("Trip", "file://" + two).ok);
    EXPECT_TRUE(import("Trip", "file://" + one).ok);
    EXPECT_TRUE(is_error_object(import("Trip", "file://" + three).value, "invalid_args"));

    // A later drop takes the earlier one's place: its files are no longer read.
    drop({ "file://" + three });
    EXPECT_EQ(dropped_files().value, (Json { { "urls", { "file://" + three } } }));
    auto earlier = import("Trip", "file://" + one);
    EXPECT_TRUE(is_error_object(earlier.value, "invalid_args")) << earlier.value;
    EXPECT_EQ(import("Trip", "file://" + three).value, (Json { { "path", "assets/three.png" } }));
    EXPECT_EQ(assets("Trip"), (std::vector<std::string> { "one.png", "three.png", "two.png" }));
}

TEST(LocalFilePath, DecodesAPlainAbsoluteAddress)
{
    EXPECT_EQ(local_file_path("file:///home/a/%E5%9B%BE%20one.png"), "/home/a/图 one.png");
    EXPECT_EQ(local_file_path("file://LOCALHOST/tmp/a.png"), "/tmp/a.png");
    EXPECT_FALSE(local_file_path("file://localhostx/tmp/a.png"));
    EXPECT_FALSE(local_file_path("file:///tmp/a.png/"));
    EXPECT_FALSE(local_file_path("file:///tmp/./a.png"));
}

}
}
