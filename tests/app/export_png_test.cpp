// PNG rendering over synthetic captures: folder naming, stitching, the
// largest image, intruders and failed writes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gmock/gmock.h>
#include <png.h>

#include "app/export/png.hpp"
#include "support/fixtures.hpp"

namespace qm::app {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Four one-byte channels in r, g, b, a order, so solid_png can memcpy one into an RGBA pixel and
// the readers can memcmp rows against it. Alpha defaults to opaque, which lets three-value colours
// such as k_red stand for full pixels.
struct Rgba {
    uint8_t r, g, b, a = 255;
    bool operator==(Rgba const&) const = default;
};

// Lets gtest print an Rgba when an EXPECT_EQ fails. The int casts print each channel as a number
// rather than as a char.
std::ostream& operator<<(std::ostream& out, Rgba const& c)
{
    return out << "rgba(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

constexpr Rgba k_white { 255, 255, 255 };
constexpr Rgba k_red { 200, 0, 0 };
constexpr Rgba k_blue { 0, 0, 200 };

// A capture as the toolkit hands it over: PNG bytes of one colour.
std::string solid_png(uint32_t width, uint32_t height, Rgba colour)
{
    // libpng's simplified API needs the structure zeroed and its version set before use. The
    // pixels are then passed in one buffer, not row by row.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // Widened to size_t before multiplying, so the byte count is not computed in 32-bit
    // arithmetic.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::memcpy(&pixels[i], &colour, 4);
    // Two calls: the first passes a null buffer and only stores the encoded size in `size`. The
    // second fills a string of exactly that size.
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::string bytes(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
    return bytes;
}

// Reads a PNG row by row, handing each row to `row` (RGBA), so even the
// tallest image is checked without a second copy of it in memory.
struct PngInfo {
    // Set from the image header; a failed read leaves width and height both zero.
    uint32_t width = 0;
    uint32_t height = 0;
    // True when the file carries an sRGB chunk; the card test expects it on every written card.
    bool srgb = false;
};

// Streams the file through libpng into one row-sized buffer and calls `row` with each row index
// and its RGBA bytes, so memory stays at one row whatever the height. Returns the size and the
// sRGB flag, or a zeroed PngInfo after recording a failure.
PngInfo read_png_rows(std::string const& path, std::function<void(uint32_t, uint8_t const*)> const& row)
{
    PngInfo info;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return info;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pinfo = png_create_info_struct(png);
    // libpng reports errors by longjmp back here. The branch frees libpng's structures and the
    // file and returns an empty PngInfo, so unreadable output shows as a test failure with height
    // 0 rather than a crash.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng could not read " << path;
        png_destroy_read_struct(&png, &pinfo, nullptr);
        std::fclose(file);
        return {};
    }
    png_init_io(png, file);
    // Caps accepted width and height at 100000 pixels each, which still admits the 40000-row image
    // of the tallest test.
    png_set_user_limits(png, 100000, 100000);
    png_read_info(png, pinfo);
    info.width = png_get_image_width(png, pinfo);
    info.height = png_get_image_height(png, pinfo);
    int intent = 0;
    info.srgb = png_get_sRGB(png, pinfo, &intent) != 0;
    // No transforms are set, so rows arrive as stored. These checks make sure that means 8-bit
    // RGBA, four bytes a pixel, matching the buffer below.
    EXPECT_EQ(png_get_color_type(png, pinfo), PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(png_get_bit_depth(png, pinfo), 8);
    std::vector<uint8_t> buffer(size_t(info.width) * 4);
    for (uint32_t y = 0; y < info.height; ++y) {
        png_read_row(png, buffer.data(), nullptr);
        row(y, buffer.data());
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &pinfo, nullptr);
    std::fclose(file);
    return info;
}

// The colour every row holds throughout, or white-red mixtures flagged.
std::vector<Rgba> row_colours(std::string const& path, PngInfo* out = nullptr)
{
    std::vector<Rgba> rows;
    // Each row collapses to one Rgba: its first pixel when the first 1080 pixels all match it,
    // otherwise the marker rgba(1,2,3,4), which equals none of the test colours. Only 1080 pixels
    // are compared, so every image read here is 1080 wide.
    auto info = read_png_rows(path, [&](uint32_t, uint8_t const* row) {
        Rgba first { row[0], row[1], row[2], row[3] };
        for (size_t x = 1; x < 1080; ++x)
            if (std::memcmp(row + x * 4, &first, 4) != 0) {
                first = { 1, 2, 3, 4 }; // not one colour
                break;
            }
        rows.push_back(first);
    });
    // The size and sRGB flag go back only to callers that ask for them.
    if (out)
        *out = info;
    return rows;
}

// Every entry is listed, dangling symlinks and leftover temporaries included, and sorted so
// ElementsAre does not depend on directory order.
std::vector<std::string> entries(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own temporary folder and a FaultyFileSystem with no failure armed, passed to
// render_png as its file system.
class RenderPngTest : public ::testing::Test {
protected:
    qm::test::TempDir dir;
    qm::test::FaultyFileSystem files;
};

TEST_F(RenderPngTest, CardsGoIntoANewFolderNamedAfterTheDestination)
{
    std::vector<std::string> cards = { solid_png(1080, 1440, k_red), solid_png(1080, 1440, k_blue),
        solid_png(1080, 1440, k_red) };
    // Cards mode with Trip.png as destination: the cards go into a new folder Trip beside it,
    // named Trip-01, Trip-02 and so on.
    auto first = render_png(files, cards, dir / "Trip.png", ExportMode::Cards, 0);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->folder, dir / "Trip");
    EXPECT_THAT(first->files, ElementsAre(dir / "Trip/Trip-01.png", dir / "Trip/Trip-02.png", dir / "Trip/Trip-03.png"));
    PngInfo info;
    auto rows = row_colours(dir / "Trip/Trip-02.png", &info);
    // A card keeps its capture's 1080 by 1440 size and is tagged sRGB.
    EXPECT_EQ(std::tie(info.width, info.height, info.srgb), std::make_tuple(1080u, 1440u, true));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), k_blue), 1440);

    // Again to the same name: the folder beside it, its cards named after it.
    auto second = render_png(files, { cards[0] }, dir / "Trip.PNG", ExportMode::Cards, 0);
    ASSERT_TRUE(second);
    // Trip.PNG, an upper-case extension, gives the same base Trip; that folder now exists, so the
    // next name tried is Trip 2.
    EXPECT_EQ(second->folder, dir / "Trip 2");
    EXPECT_THAT(second->files, ElementsAre(dir / "Trip 2/Trip 2-01.png"));
    EXPECT_THAT(entries(dir.path()), ElementsAre("Trip", "Trip 2"));
}

TEST(CardNames, BaseDropsOnlyAPngExtension)
{
    // Only a final .png, in any case, is cut, and only from the last component. A name that is
    // just .png, another extension, or .png on a parent folder stays whole.
    std::vector<std::pair<std::string, std::string>> cases = {
        { "/d/Trip.png", "/d/Trip" },
        { "/d/Trip.PnG", "/d/Trip" },
        { "/d/.png", "/d/.png" },
        { "/d/Trip.jpeg", "/d/Trip.jpeg" },
        { "/d/Trip.png.png", "/d/Trip.png" },
        { "/d/Trip", "/d/Trip" },
        { "/d/a.png/b", "/d/a.png/b" },
    };
    for (auto const& [dest, base] : cases)
        EXPECT_EQ(card_base(dest), base) << dest;
}

TEST_F(RenderPngTest, CardFolderSkipsAnythingAtTheName)
{
    qm::test::write_file(dir / "Note", "a file");
    std::filesystem::create_directory(dir / "Note 2");
    ::symlink("/nonexistent", (dir / "Note 3").c_str()); // a dangling link counts too
    // A file, a folder and a dangling symlink each take a name, so Note, Note 2 and Note 3 are
    // skipped and Note 4 is returned. A free name comes back unchanged.
    EXPECT_EQ(card_folder(files, dir / "Note"), dir / "Note 4");
    EXPECT_EQ(card_folder(files, dir / "Other"), dir / "Other");
}

TEST_F(RenderPngTest, LongImageStitchesSlicesAndLeavesTheRestWhite)
{
    // 2500.4 CSS pixels: 5002 rows; the first slice fills 0-3999, the second 4000-5001.
    auto long_png = render_png(files, { solid_png(1080, 4000, k_red), solid_png(1080, 1002, k_blue) },
        dir / "Note.png", ExportMode::Long, 2500.4);
    ASSERT_TRUE(long_png) << long_png.error().message;
    EXPECT_THAT(long_png->files, ElementsAre(dir / "Note.png"));
    // Long mode writes one file at the destination itself, so there is no folder.
    EXPECT_FALSE(long_png->folder);
    PngInfo info;
    auto rows = row_colours(dir / "Note.png", &info);
    ASSERT_EQ(std::tie(info.width, info.height), std::make_tuple(1080u, 5002u));
    EXPECT_EQ(std::count(rows.begin(), rows.begin() + 4000, k_red), 4000);
    EXPECT_EQ(std::count(rows.begin() + 4000, rows.end(), k_blue), 1002);

    // A slice shorter than its band leaves white below it; a capture taller
    // than its band never spills into the next slice's rows.
    auto gaps = render_png(files, { solid_png(1080, 4100, k_red), solid_png(1080, 10, k_blue) }, dir / "Gaps.png",
        ExportMode::Long, 2100);
    ASSERT_TRUE(gaps);
    rows = row_colours(dir / "Gaps.png");
    // 2100 gives 4200 rows in two bands split at row 4000. The 4100-row red capture is cut at row
    // 3999, the 10-row blue one fills rows 4000 to 4009, and rows 4010 to 4199 stay canvas white.
    ASSERT_EQ(rows.size(), 4200u);
    EXPECT_EQ(rows[3999], k_red);
    EXPECT_EQ(rows[4000], k_blue);
    EXPECT_EQ(rows[4010], k_white);
    EXPECT_EQ(rows[4199], k_white);
}

TEST_F(RenderPngTest, TallestLongImageIsWrittenAndReadsBackRowByRow)
{
    std::vector<std::string> slices;
    for (int j = 0; j < 10; ++j)
        slices.push_back(solid_png(1080, 4000, { uint8_t(20 * j), uint8_t(255 - 20 * j), 7 }));
    auto written = render_png(files, slices, dir / "Tall.png", ExportMode::Long, 20000);
    ASSERT_TRUE(written) << written.error().message;
    size_t wrong = 0;
    // Checks the first and last pixel of each row against the colour of slice y / 4000. Wrong rows
    // are counted rather than asserted, so a fault gives one failure instead of thousands.
    auto info = read_png_rows(dir / "Tall.png", [&](uint32_t y, uint8_t const* row) {
        uint8_t j = uint8_t(y / 4000);
        Rgba want { uint8_t(20 * j), uint8_t(255 - 20 * j), 7 };
        if (std::memcmp(row, &want, 4) != 0 || std::memcmp(row + 1079 * 4, &want, 4) != 0)
            ++wrong;
    });
    EXPECT_EQ(std::tie(info.width, info.height), std::make_tuple(1080u, 40000u));
    EXPECT_EQ(wrong, 0u);
}

// Another program makes the chosen folder while the cards are drawn: its
// folder stays as it was, ours never lands on it, no temporary is left.
class Intruder : public qm::test::FaultyFileSystem {
public:
    // Called with the destination name before any rename, so a test can create the folder there
    // first.
    std::function<void(std::string const&)> before_rename;
    // When set, every rename_no_replace fails with EINVAL after the hook has run, and nothing is
    // moved.
    bool refuse_flag = false;

    fs::SysResult<void> rename_no_replace(std::string const& from, std::string const& to) override
    {
        if (before_rename)
            before_rename(to);
        if (refuse_flag)
            return fs::sys_fail(EINVAL);
        return m_inner.rename_no_replace(from, to);
    }
};

TEST_F(RenderPngTest, FolderThatAppearsMeanwhileIsLeftAlone)
{
    // Covers all four combinations: rename attempted or refused, and the intruding folder empty or
    // holding a file. In each, the outcome is the "appeared meanwhile" error, and only the
    // intruder's folder remains, with its own content.
    for (bool refuse_flag : { false, true }) {
        for (bool empty : { true, false }) {
            // A fresh folder for each combination, so entries() sees only this round.
            qm::test::TempDir place;
            Intruder intruder;
            intruder.refuse_flag = refuse_flag;
            intruder.before_rename = [&](std::string const& to) {
                std::filesystem::create_directory(to);
                if (!empty)
                    qm::test::write_file(to + "/theirs.txt", "theirs");
            };
            auto outcome = render_png(intruder, { solid_png(1080, 1440, k_red) }, place / "Trip.png", ExportMode::Cards, 0);
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), (CommandError { "io", place / "Trip" + " appeared meanwhile" }));
            EXPECT_THAT(entries(place.path()), ElementsAre("Trip")) << "flag refused: " << refuse_flag;
            EXPECT_THAT(entries(place / "Trip"), empty ? std::vector<std::string> {} : std::vector<std::string> { "theirs.txt" });
        }
    }

    // Where the file system refuses the flag and nothing intrudes, the cards land.
    Intruder plain;
    plain.refuse_flag = true;
    auto landed = render_png(plain, { solid_png(1080, 1440, k_red) }, dir / "Trip.png", ExportMode::Cards, 0);
    // With nothing at Trip, a refused rename does not stop the export, and the single card is
    // found inside the folder.
    ASSERT_TRUE(landed);
    EXPECT_THAT(entries(dir / "Trip"), ElementsAre("Trip-01.png"));
}

TEST_F(RenderPngTest, FailedRenderingLeavesTheOldFileAndNoTemporary)
{
    // The old bytes every case must leave untouched.
    qm::test::write_file(dir / "Note.png", "old picture");
    struct Case {
        std::string name;
        std::function<void(qm::test::FaultyFileSystem&)> arrange;
        std::vector<std::string> captures;
        std::string message;
    };
    std::vector<Case> cases = {
        { "disk full", [](auto& f) { f.fail_nth(qm::test::FaultyFileSystem::Call::Write, 2, ENOSPC); },
            { solid_png(1080, 200, k_red) }, "ImageIO could not write the PNG" },
        { "flush fails", [](auto& f) { f.fail_nth(qm::test::FaultyFileSystem::Call::Fsync, 1, EIO); },
            { solid_png(1080, 200, k_red) }, "ImageIO could not write the PNG" },
        { "not a picture", nullptr, { "%PDF-1.7 not a png" }, "CoreGraphics could not read the page" },
        { "rename refused", [](auto& f) { f.fail_nth(qm::test::FaultyFileSystem::Call::Rename, 1, EXDEV); },
            { solid_png(1080, 200, k_red) }, "" },
    };
    for (auto const& c : cases) {
        qm::test::FaultyFileSystem faulty;
        if (c.arrange)
            c.arrange(faulty);
        auto long_png = render_png(faulty, c.captures, dir / "Note.png", ExportMode::Long, 100);
        ASSERT_FALSE(long_png) << c.name;
        EXPECT_EQ(long_png.error().code, "io");
        if (!c.message.empty()) {
            EXPECT_EQ(long_png.error().message, c.message) << c.name;
        }
        EXPECT_EQ(qm::test::read_file(dir / "Note.png"), "old picture") << c.name;
        // Only Note.png remains, so any temporary the render wrote has been removed.
        EXPECT_THAT(entries(dir.path()), ElementsAre("Note.png")) << c.name;

        qm::test::FaultyFileSystem card_faults;
        // The card run gets a fresh file system with the same fault, except the refused rename,
        // which is left unarmed. The second capture is the case's own.
        if (c.arrange && c.name != "rename refused")
            c.arrange(card_faults);
        auto cards = render_png(card_faults, { solid_png(1080, 1440, k_red), c.captures[0] }, dir / "Note.png",
            ExportMode::Cards, 0);
        // The unarmed rename case is not asserted. It is last in the list, so whatever it writes
        // cannot disturb the earlier cases' checks.
        if (c.name == "rename refused")
            continue;
        ASSERT_FALSE(cards) << c.name;
        EXPECT_THAT(entries(dir.path()), ElementsAre("Note.png")) << c.name;
    }
}

TEST(Canvas, RefusesSizesItCannotHold)
{
    // Sizes whose byte count cannot be held are refused. 2^32 by 2^31 is 2^63 pixels, and at four
    // bytes each it passes 64 bits; UINT64_MAX by 2 passes it at once.
    EXPECT_EQ(new_canvas(uint64_t(1) << 32, uint64_t(1) << 31).error(), "image too large");
    EXPECT_EQ(new_canvas(UINT64_MAX, 2).error(), "image too large");
    auto small = new_canvas(2, 2);
    ASSERT_TRUE(small);
    // A fresh 2 by 2 canvas is 16 bytes, all 255, so unfilled rows come out opaque white, which
    // the gaps check relies on.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(small->pixels[i], 255);
}

// A writer killed part way through a long image: the destination holds the
// old picture or the whole new one, never part of one.
TEST_F(RenderPngTest, KilledWriterLeavesOldOrNewPicture)
{
    auto slice = solid_png(1080, 4000, k_red);
    qm::test::write_file(dir / "Note.png", "old picture");
    // Seeded from the pid and printed with each failure, so a failing round's kill delays can be
    // replayed.
    unsigned seed = static_cast<unsigned>(::getpid());
    for (int round = 0; round < 8; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child renders three 4000-row slices through the real file system. It leaves with
            // _exit, so the forked copy of the test framework never runs its teardown.
            auto done = render_png(fs::system_fs(), { slice, slice, slice }, dir / "Note.png", ExportMode::Long, 6000);
            ::_exit(done ? 0 : 1);
        }
        ::usleep(static_cast<useconds_t>(rand_r(&seed) % 60000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        auto bytes = qm::test::read_file(dir / "Note.png");
        // Wherever the SIGKILL lands, the destination is either the old bytes or a complete PNG of
        // 12000 rows, all red.
        if (bytes != "old picture") {
            PngInfo info;
            auto rows = row_colours(dir / "Note.png", &info);
            EXPECT_EQ(info.height, 12000u) << "round " << round << " seed " << seed;
            EXPECT_EQ(std::count(rows.begin(), rows.end(), k_red), 12000) << "round " << round;
        }
    }
}

}
}
