/*
 * Checks embed_images, which turns picture tags carrying data-qm-src into inline base64 data URIs,
 * and the helpers it relies on: resolve_inside, open_by_path_inside and has_url_scheme. The Embed
 * fixture builds a Notes tree with pictures, a picture format that is not embedded, a text file, a
 * file with no extension, and one picture outside the root. Each case passes HTML and a base
 * folder to embed_images and compares the whole output. A tag that cannot be embedded becomes its
 * alt text; a tag that is not a closed, lowercase, double-quoted data-qm-src tag passes through
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include "embed.hpp"
#include "pictures.hpp"
#include "support/fixtures.hpp"

namespace qm {
namespace {

// Every fixture picture is png_picture plus its own suffix, so embedding the wrong file shows up
// as different bytes.
std::string const png_picture = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
// The explicit length of 16 keeps the zero bytes that a plain C string would cut off.
std::string const heic_picture = std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16);

// Pads png_picture with 'p' up to exactly size bytes, so its first bytes stay the same at any
// size. A size smaller than png_picture would cut them off.
std::string png_of_size(size_t size)
{
    std::string bytes = png_picture;
    bytes.resize(size, 'p');
    return bytes;
}

// Builds the tag embed_images should produce: src comes first, and any kept attributes follow in
// rest, each with its leading space. This matches an output where an alt written before
// data-qm-src ends up after src.
std::string data_img(std::string_view bytes, std::string_view rest = "")
{
    return "<img src=\"data:image/png;base64," + base64_encode(bytes) + "\"" + std::string(rest) + ">";
}

// On failure this records a test failure and returns "<error>". The caller's comparison then fails
// too, instead of the test stopping.
std::string embed(test::TempDir const& dir, std::string_view html, std::string_view base_dir = "")
{
    auto result = embed_images(html, dir / "Notes", base_dir);
    EXPECT_TRUE(result.has_value()) << html;
    return result.value_or("<error>");
}

class Embed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Base folders in the cases are given relative to Notes, so "Travel" is the folder holding
        // these assets.
        test::write_file(dir / "Notes/Travel/assets/a.png", png_picture);
        test::write_file(dir / "Notes/Travel/assets/a b.png", png_picture + "space");
        test::write_file(dir / "Notes/Travel/assets/R&D.png", png_picture + "amp");
        test::write_file(dir / "Notes/Travel/assets/R&lt;D.png", png_picture + "lt");
        test::write_file(dir / "Notes/Travel/assets/photo.heic", heic_picture);
        test::write_file(dir / "Notes/Travel/assets/notes.txt", "not a picture");
        // x is a real file, so a %00 that cut the name short at the zero byte would land on it;
        // the nul case must still give alt text.
        test::write_file(dir / "Notes/Travel/assets/x", png_picture + "x");
        // This picture lies above the Notes root and can only be reached by climbing out of it.
        test::write_file(dir / "outside.png", png_picture + "outside");
    }

    test::TempDir dir;
};

TEST_F(Embed, TagsBecomeDataUrisOrTheirAltText)
{
    struct Case {
        std::string html;
        std::string base_dir;
        std::string expected;
    };
    // Each case pairs a tag with the base folder of its note. data-qm-src is resolved against that
    // folder after percent escapes and entities are decoded and any query or fragment is dropped.
    Case const cases[] = {
        { "<p>x</p><img data-qm-src=\"assets/a.png\" alt=\"A &amp; b\" width=\"10\" data-qm-width=\"50%\"><p>y</p>", "Travel",
            "<p>x</p>" + data_img(png_picture, " alt=\"A &amp; b\" width=\"10\" data-qm-width=\"50%\"") + "<p>y</p>" },
        { "<img alt=\"first\" data-qm-src=\"./assets/a%20b.png\">", "Travel", data_img(png_picture + "space", " alt=\"first\"") },
        { "<img data-qm-src=\"assets/R&amp;D.png\">", "Travel", data_img(png_picture + "amp") },
        { "<img data-qm-src=\"assets/a.png?v=2#top\">", "Travel", data_img(png_picture) },
        { "<img data-qm-src=\"../Travel/./assets//a.png\">", "Travel", data_img(png_picture) },
        { "<img data-qm-src=\"../assets/a.png\" alt=\"up\">", "Travel/Japan", data_img(png_picture, " alt=\"up\"") },
        { "<img data-qm-src=\"Travel/assets/a.png\">", "", data_img(png_picture) },
        // Not embedded: the alt text as it stood, still escaped, or nothing.
        { "<img data-qm-src=\"https://example.com/a.png\" alt=\"web\">", "Travel", "web" },
        { "<img data-qm-src=\"data:image/png;base64,AAAA\" alt=\"&lt;b&gt;\">", "Travel", "&lt;b&gt;" },
        { "<img data-qm-src=\"qmimg://localhost/Travel/assets/a.png\" alt=\"q\">", "Travel", "q" },
        { "<img data-qm-src=\"../../../x.png\" alt=\"climb\">", "Travel", "climb" },
        { "<img data-qm-src=\"../outside.png\" alt=\"out\">", "", "out" },
        { "<img data-qm-src=\"/etc/passwd\" alt=\"abs\">", "", "abs" },
        { "<img data-qm-src=\"assets\\a.png\" alt=\"bs\">", "Travel", "bs" },
        { "<img data-qm-src=\"\" alt=\"empty\">", "Travel", "empty" },
        { "<img data-qm-src=\"assets/photo.heic\" alt=\"heic\">", "Travel", "heic" },
        { "<img data-qm-src=\"assets/notes.txt\" alt=\"txt\">", "Travel", "txt" },
        { "<img data-qm-src=\"assets/missing.png\" alt=\"gone\">", "Travel", "gone" },
        { "<img data-qm-src=\"assets\" alt=\"folder\">", "Travel", "folder" },
        { "<img data-qm-src=\"assets/x%00.png\" alt=\"nul\">", "Travel", "nul" },
        { "a<img data-qm-src=\"assets/missing.png\">b", "Travel", "ab" },
        // The entity "&amp;lt;" decodes to "&lt;", not "<".
        { "<img data-qm-src=\"assets/R&amp;lt;D.png\">", "Travel", data_img(png_picture + "lt") },
        // Left as they are.
        { "<img src=\"assets/a.png\" alt=\"plain\">", "Travel", "<img src=\"assets/a.png\" alt=\"plain\">" },
        { "<IMG data-qm-src=\"assets/a.png\">", "Travel", "<IMG data-qm-src=\"assets/a.png\">" },
        { "<img data-qm-src='assets/a.png' alt=\"single\">", "Travel", "<img data-qm-src='assets/a.png' alt=\"single\">" },
        { "text <img data-qm-src=\"assets/a.png\" and no end", "Travel", "text <img data-qm-src=\"assets/a.png\" and no end" },
        { "", "", "" },
        { "<p>no pictures</p>", "", "<p>no pictures</p>" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(embed(dir, c.html, c.base_dir), c.expected) << c.html;
}

TEST_F(Embed, LinksAreJudgedWhereTheyLead)
{
    // out.png leads outside the root, in.png leads to a picture inside it, and up is a folder link
    // to the parent of Notes.
    std::filesystem::create_symlink(dir / "outside.png", dir / "Notes/Travel/assets/out.png");
    std::filesystem::create_symlink(dir / "Notes/Travel/assets/a.png", dir / "Notes/Travel/assets/in.png");
    std::filesystem::create_symlink(dir.path(), dir / "Notes/up");
    // A link is judged by its target, not by where it sits: a link inside assets that leads out
    // gives the alt text.
    EXPECT_EQ(embed(dir, "<img data-qm-src=\"assets/out.png\" alt=\"out\">", "Travel"), "out");
    EXPECT_EQ(embed(dir, "<img data-qm-src=\"up/outside.png\" alt=\"up\">", ""), "up");
    EXPECT_EQ(embed(dir, "<img data-qm-src=\"assets/in.png\">", "Travel"), data_img(png_picture));
}

TEST_F(Embed, SizeLimits)
{
    // A picture of exactly k_embed_picture_limit bytes is embedded; one byte more falls back to
    // its alt text.
    test::write_file(dir / "Notes/big/assets/limit.png", png_of_size(k_embed_picture_limit));
    test::write_file(dir / "Notes/big/assets/over.png", png_of_size(k_embed_picture_limit + 1));
    std::string out = embed(dir, "<img data-qm-src=\"assets/limit.png\"><img data-qm-src=\"assets/over.png\" alt=\"over\">", "big");
    EXPECT_EQ(out, data_img(png_of_size(k_embed_picture_limit)) + "over");
}

TEST_F(Embed, TotalBudgetKeepsRoomForSmallerPictures)
{
    // These expectations hold only if three 9 MiB pictures plus one 4 MiB picture fit the total
    // budget while four 9 MiB pictures do not. So a picture that would pass the budget is skipped,
    // and embedding goes on with later pictures that still fit.
    std::string html;
    for (int i = 1; i <= 4; ++i) {
        test::write_file(dir / fmt::format("Notes/assets/nine-{}.png", i), png_of_size(9 << 20));
        html += fmt::format("<img data-qm-src=\"assets/nine-{}.png\" alt=\"nine {}\">", i, i);
    }
    test::write_file(dir / "Notes/assets/four.png", png_of_size(4 << 20));
    html += "<img data-qm-src=\"assets/four.png\" alt=\"four\">";

    std::string out = embed(dir, html);
    std::string expected;
    for (int i = 1; i <= 3; ++i)
        expected += data_img(png_of_size(9 << 20), fmt::format(" alt=\"nine {}\"", i));
    expected += "nine 4" + data_img(png_of_size(4 << 20), " alt=\"four\"");
    // EXPECT_TRUE is used instead of EXPECT_EQ so that tens of megabytes of output stay out of the
    // failure message.
    EXPECT_TRUE(out == expected) << "output of " << out.size() << " bytes differs";
}

TEST_F(Embed, BaseDirMustBeAFolderPath)
{
    // Each value is refused with invalid_path: a base named assets or ending in an assets folder,
    // a climb out, an absolute path, and the app folder.
    for (std::string_view bad : { "assets", "Travel/assets", "../x", "/abs", ".quillmere" }) {
        auto result = embed_images("<img data-qm-src=\"a.png\">", dir / "Notes", bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().code, "invalid_path") << bad;
    }
    // The base folder is checked even when the HTML holds no picture tag.
    EXPECT_EQ(embed_images("x", dir / "Notes", "assets").error().message, "\"assets\": an assets folder");
}

// Segments are joined under base. The result must be a regular file inside base and within the
// size limit given as the third argument. A segment that holds a slash still resolves, but one
// with a zero byte in it does not.
TEST(ResolveInside, RefusesWhatIsNotAFileInsideTheBase)
{
    test::TempDir dir;
    test::write_file(dir / "base/a/file.png", png_picture);
    test::write_file(dir / "secret.png", png_picture);
    // A FIFO is not a regular file, so resolve_inside must refuse it rather than read from it.
    ASSERT_EQ(::mkfifo((dir / "base/fifo").c_str(), 0600), 0);
    std::string const base = dir / "base";
    using Segments = std::vector<std::string>;
    struct Case {
        Segments segments;
        bool found;
    };
    Case const cases[] = {
        { { "a", "file.png" }, true },
        { { "a/file.png" }, true },
        { { "a", "..", "a", "file.png" }, true },
        { {}, false },
        { { "a" }, false },
        { { "a", ".." }, false },
        { { "." }, false },
        { { "..", "secret.png" }, false },
        { { "a", "missing.png" }, false },
        { { "fifo" }, false },
        { { std::string("a/file.png\0x", 12) }, false },
    };
    for (auto const& c : cases) {
        auto found = resolve_inside(base, c.segments, 1000);
        EXPECT_EQ(found.has_value(), c.found) << fmt::format("{}", fmt::join(c.segments, "|"));
        if (found) {
            EXPECT_EQ(found->bytes, png_picture);
            // The path returned is the canonical one, so a route through .. still reports where
            // the file really is.
            EXPECT_EQ(found->path, std::filesystem::canonical(dir / "base/a/file.png").string());
        }
    }
    // A base that does not exist finds nothing.
    EXPECT_FALSE(resolve_inside(dir / "missing", Segments { "a" }, 1000));
    // The size limit is inclusive: a file of exactly the limit is found, and a limit one byte
    // smaller refuses it.
    EXPECT_TRUE(resolve_inside(base, Segments { "a", "file.png" }, png_picture.size()));
    EXPECT_FALSE(resolve_inside(base, Segments { "a", "file.png" }, png_picture.size() - 1));
}

TEST(ResolveInside, ComparesWholeComponents)
{
    test::TempDir dir;
    test::write_file(dir / "base2/x.png", png_picture);
    std::filesystem::create_directories(dir / "base");
    // "base2" begins with the text "base" but is not inside it.
    EXPECT_FALSE(resolve_inside(dir / "base", std::vector<std::string> { "..", "base2", "x.png" }, 1000));
    // A link that sits inside the base but leads to the sibling folder is refused.
    std::filesystem::create_symlink(dir / "base2", dir / "base/link");
    EXPECT_FALSE(resolve_inside(dir / "base", std::vector<std::string> { "link", "x.png" }, 1000));
    // A base reached through a link is canonicalised as well.
    std::filesystem::create_symlink(dir / "base2", dir / "alias");
    EXPECT_TRUE(resolve_inside(dir / "alias", std::vector<std::string> { "x.png" }, 1000));
}

// Without openat2 the file is opened by path: a folder that realpath saw, swapped
// for a link to the outside before the open, must still not lead out.
TEST(ResolveInside, OpeningByPathChecksWhereTheFileReallyIs)
{
    test::TempDir dir;
    test::write_file(dir / "base/a/file.png", png_picture);
    test::write_file(dir / "outside/file.png", "secret");
    // The base is canonicalised first, the way realpath would give it.
    std::string const base = std::filesystem::canonical(dir / "base").string();
    std::string const inside = base + "/a/file.png";

    // While nothing has been swapped, the file opens.
    int fd = open_by_path_inside(base, inside);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // The folder a is swapped for a link to outside after inside was computed. The path text is
    // unchanged, but it now leads out of the base.
    std::filesystem::rename(dir / "base/a", dir / "a-was-here");
    std::filesystem::create_symlink(dir / "outside", dir / "base/a");
    // errno is cleared, so the check below sees what this call sets: EACCES for a file that is
    // really outside the base.
    errno = 0;
    EXPECT_EQ(open_by_path_inside(base, inside), -1);
    EXPECT_EQ(errno, EACCES);
    // The base itself is not inside the base.
    EXPECT_EQ(open_by_path_inside(base, base), -1);
}

// A scheme starts with a letter, goes on with letters, digits, +, - or ., and ends at a colon
// before any slash or space. A drive letter such as C: counts as a scheme, so such a path is never
// embedded.
TEST(EmbedRules, UrlScheme)
{
    struct Case {
        std::string text;
        bool scheme;
    };
    Case const cases[] = {
        { "https://x", true }, { "data:image/png", true }, { "file:///x", true }, { "qmimg://localhost/a", true },
        { "a+b-c.d:x", true }, { "C:\\x", true }, { ":x", false }, { "1http://x", false }, { "ht tp://x", false },
        { "assets/a:b.png", false }, { "assets/a.png", false }, { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(has_url_scheme(c.text), c.scheme) << c.text;
}

}
}
