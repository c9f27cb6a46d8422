/*
 * Pins the picture helpers used when importing images: sniffing the type from leading bytes,
 * base64 decoding and its size estimate, percent decoding, naming imported asset files, and
 * finding and rewriting assets/ references in note text. Most tests are tables of inputs and
 * expected results. find_asset_refs results become pairs of the normalized rel and the exact slice
 * of note text the reference covers. SharedCases reads a JSON table from the source tree and runs
 * its rows through the same functions.
 */
#include <fstream>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pictures.hpp"
#include "support/locations.hpp"

namespace qm {
namespace {

// The eight-byte PNG signature plus filler. The row with only its first seven bytes shows that a
// partial signature gives no type.
std::string const png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";
// Three leading bytes are enough for JPEG, while the two-byte row gives none.
std::string const jpeg = "\xFF\xD8\xFF\xE0";
std::string const gif = "GIF89a..";
// Only the first twelve bytes are judged: RIFF, four size bytes, then WEBP. The same header
// carrying WAVE is refused.
std::string const webp("RIFF\x10\0\0\0WEBPVP8 ", 16);

// Builds a 16-byte header: four size bytes, the ftyp tag, the four-character brand and four zero
// bytes. picture_type reports image/heic for the heic, mif1 and msf1 brands, though
// sniff_image_mime reports nothing for them. avif, mp42 and a header cut to 11 bytes give no type.
std::string ftyp(std::string_view brand)
{
    return std::string("\0\0\0\x18" "ftyp", 8) + std::string(brand) + "\0\0\0\0";
}

TEST(Pictures, TypeFromLeadingBytes)
{
    struct Case {
        std::string bytes;
        std::string sniffed; // "" for none
        std::string type;
    };
    Case const cases[] = {
        { png, "image/png", "image/png" },
        { png.substr(0, 7), "", "" },
        { jpeg.substr(0, 3), "image/jpeg", "image/jpeg" },
        { "\xFF\xD8", "", "" },
        { "GIF87a", "image/gif", "image/gif" },
        { gif, "image/gif", "image/gif" },
        { "GIF88a", "", "" },
        { webp.substr(0, 12), "image/webp", "image/webp" },
        { std::string("RIFF\x10\0\0\0WAVE", 12), "", "" },
        { ftyp("heic"), "", "image/heic" },
        { ftyp("mif1"), "", "image/heic" },
        { ftyp("msf1"), "", "image/heic" },
        { ftyp("avif"), "", "" },
        { ftyp("mp42"), "", "" },
        { ftyp("heic").substr(0, 11), "", "" },
        { "", "", "" },
        { "plain text, not a picture", "", "" },
    };
    for (auto const& c : cases) {
        // value_or("") turns "no result" into "", matching the table's marker for none.
        EXPECT_EQ(std::string(sniff_image_mime(c.bytes).value_or("")), c.sniffed) << c.bytes;
        EXPECT_EQ(std::string(picture_type(c.bytes).value_or("")), c.type) << c.bytes;
    }
}

TEST(Pictures, Base64DecodingAndEstimate)
{
    struct Case {
        std::string text;
        std::optional<std::string> decoded;
        uint64_t estimate;
    };
    // The estimate drops at most two trailing "=". It then counts 3 bytes per full group of four,
    // plus 1 for a tail of 2 and 2 for a tail of 3; a tail of 1 adds nothing. So "QUI==" keeps
    // "QUI" for 2, "Q===" keeps "Q=" for 1, and "QU=I" has no trailing "=" so gives 3. Decoding
    // accepts missing padding but refuses a 1-character tail, "=" before the end, whitespace, and
    // - or _.
    Case const cases[] = {
        { "", "", 0 },
        { "QUJD", "ABC", 3 },
        { "QUI=", "AB", 2 },
        { "QUI", "AB", 2 },
        { "QQ==", "A", 1 },
        { "QQ", "A", 1 },
        // Leftover low bits of the last group are ignored, whatever they hold.
        { "QR", "A", 1 },
        { "QUJ", "AB", 2 },
        { "QUJ=", "AB", 2 },
        { "Q", std::nullopt, 0 },
        { "QUJDR", std::nullopt, 3 },
        { "QUI==", std::nullopt, 2 },   // padded but not a multiple of 4
        { "QU=", std::nullopt, 1 },
        { "Q===", std::nullopt, 1 },    // at most two "=" are padding
        { "QU=I", std::nullopt, 3 },
        { "QU I", std::nullopt, 3 },
        { "QUI\n", std::nullopt, 3 },
        { "-_-_", std::nullopt, 3 },
        { "//+/", "\xFF\xFF\xBF", 3 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(base64_decode(c.text), c.decoded) << c.text;
        EXPECT_EQ(base64_decoded_estimate(c.text), c.estimate) << c.text;
    }
}

TEST(Pictures, Base64LimitIsJudgedFromTheLength)
{
    // 34952534 characters leave 2 when divided by 4: exactly the limit.
    EXPECT_EQ(base64_decoded_estimate(std::string(34952534, 'A')), k_import_limit);
    // One more character leaves a tail of 3. 8738133 full groups give 26214399 bytes and the tail
    // adds 2, one over the 26214400 the previous line reached with a tail of 2.
    EXPECT_EQ(base64_decoded_estimate(std::string(34952535, 'A')), k_import_limit + 1);
}

TEST(Pictures, Base64RoundTrip)
{
    // Byte values 0 to 255 in order, so the prefixes include NUL and high bytes. The lengths cover
    // every remainder mod 3, and the encoder always pads to a multiple of 4.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    for (size_t length : { 0, 1, 2, 3, 4, 5, 255, 256 }) {
        std::string bytes = all.substr(0, length);
        std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64_decode(text), bytes) << length;
    }
    EXPECT_EQ(base64_encode("ABC"), "QUJD");
    EXPECT_EQ(base64_encode("AB"), "QUI=");
    EXPECT_EQ(base64_encode("\xFF\xFF\xBF"), "//+/");
}

TEST(Pictures, PercentDecode)
{
    struct Case {
        std::string text;
        std::string decoded;
    };
    // Decoding is all or nothing: one bad or cut escape, or a result that is not valid UTF-8,
    // returns the whole input unchanged. "+" stays literal, and ".." and NUL are decoded with no
    // path check.
    Case const cases[] = {
        { "a%20b.png", "a b.png" },
        { "%e2%80%a6%E2%80%A6", "\xE2\x80\xA6\xE2\x80\xA6" },
        { "a+b", "a+b" },
        { "x%ZZ.png%20", "x%ZZ.png%20" }, // one bad escape: all unchanged
        { "x%2", "x%2" },
        { "%", "%" },
        { "%FF.png", "%FF.png" }, // not UTF-8 once decoded
        { "%2E%2E/x", "../x" },
        { "x%00.png", std::string("x\0.png", 6) },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
}

TEST(Pictures, ImportFileName)
{
    struct Case {
        std::string name;
        std::string type;
        std::string file;
    };
    // These rows show the stem is cut to 196 bytes before the extension is added, so 300 x's keep
    // 196. The cut backs off to a character start: 70 three-byte characters keep 65, which is 195
    // bytes. A dot left at the end of the cut is dropped.
    std::string const long_name(300, 'x');
    std::string const cut_at_dot = std::string(195, 'a') + ". b";
    std::string three_byte;
    for (int i = 0; i < 70; ++i)
        three_byte += "\xE3\x81\x82";
    Case const cases[] = {
        { "Photo.JPG", "image/jpeg", "Photo.JPG" },
        { "IMG_1.jpeg", "image/jpeg", "IMG_1.jpeg" },
        { "Photo.JPG", "image/png", "Photo.png" },
        { "photo.png", "image/jpeg", "photo.jpg" },
        { "notes.txt", "image/png", "notes.txt.png" },
        { "scan.final", "image/png", "scan.final.png" },
        { "pic.HEIF", "image/heic", "pic.HEIF" },
        { "pic.webp", "image/heic", "pic.heic" },
        { "", "image/gif", "image.gif" },
        { " . \x01\x7F. ", "image/png", "image.png" },
        { "...", "image/png", "image.png" },
        { "../../x/.hidden.gif", "image/gif", "hidden.gif" },
        { "C:\\Users\\me\\shot.png", "image/png", "shot.png" },
        { "a\tb\xC2\x85.png", "image/png", "ab.png" },
        { "\xE3\x80\x80 name .png \xE3\x80\x80", "image/png", "name.png" },
        { "photo.", "image/png", "photo.png" },
        { "photo. .png", "image/png", "photo.png" },
        { "a.\xE3\x80\x80.png", "image/png", "a.png" },
        { "Cafe\xCC\x81.png", "image/png", "Caf\xC3\xA9.png" },
        { ".png", "image/png", "png.png" },
        { long_name + ".png", "image/png", std::string(196, 'x') + ".png" },
        // The cut leaves "aaa…a." and the dot goes too.
        { cut_at_dot, "image/png", std::string(195, 'a') + ".png" },
        // 70 three-byte characters are cut to 65 (195 bytes): never inside one.
        { three_byte, "image/png", three_byte.substr(0, 65 * 3) + ".png" },
    };
    for (auto const& c : cases) {
        std::string file = asset_file_name(c.name, c.type);
        EXPECT_EQ(file, c.file) << c.name;
        // Whatever the input, the produced name must fit k_asset_name_limit.
        EXPECT_LE(file.size(), k_asset_name_limit) << c.name;
    }
}

struct Found {
    std::string rel;
    std::string written;
    bool operator==(Found const&) const = default;
};

// Pairs each ref's normalized rel with the bytes between its start and end offsets, so a row also
// shows how much of the note a rewrite would touch.
std::vector<Found> refs_of(std::string_view text)
{
    std::vector<Found> out;
    for (auto const& ref : find_asset_refs(text))
        out.push_back({ ref.rel, std::string(text.substr(ref.start, ref.end - ref.start)) });
    return out;
}

// gtest finds this by argument-dependent lookup and uses it to print Found values in failure
// messages.
void PrintTo(Found const& found, std::ostream* out)
{
    *out << found.rel << " <- " << found.written;
}

// For src attributes, the value needs quotes and a lowercase attribute name. Reference definitions
// allow up to three spaces of indent and need a non-empty label. Their destination must be on the
// same line, and they are found after both LF and CRLF line ends.
TEST(Pictures, FindAssetRefs)
{
    struct Case {
        std::string text;
        std::vector<Found> refs;
    };
    // rel is normalized: a leading ./ is removed, escapes are decoded when the whole value
    // decodes, and NFC is applied. The slice keeps the text as written, without angle brackets or
    // title. Only a lowercase assets folder followed by a file name counts. Empty or dot segments
    // refuse a ref even after decoding, and code spans are not skipped.
    Case const cases[] = {
        // Scan 1: inline links.
        { "![a](assets/a.png)", { { "assets/a.png", "assets/a.png" } } },
        { "![a](./assets/a.png \"title\")", { { "assets/a.png", "./assets/a.png" } } },
        { "![a](  \tassets/a.png)", { { "assets/a.png", "assets/a.png" } } },
        { "![a](<./assets/a b.png>)", { { "assets/a b.png", "./assets/a b.png" } } },
        { "![a](<assets/a.png\n>)", {} },
        { "![a](<>)", {} },
        { "![a]()", {} },
        { "![a](assets/a.png", { { "assets/a.png", "assets/a.png" } } },
        { "![a](assets/)", {} },
        { "![a](./assets)", {} },
        { "![a](Assets/a.png)", {} },
        { "![a](../assets/a.png)", {} },
        { "![a](assets/sub/a.png)", { { "assets/sub/a.png", "assets/sub/a.png" } } },
        { "![a](assets//a.png) ![b](assets/./b.png) ![c](assets/sub/../c.png)", {} },
        { "![a](assets/a%20b.png)", { { "assets/a b.png", "assets/a%20b.png" } } },
        { "![a](assets/x%ZZ.png)", { { "assets/x%ZZ.png", "assets/x%ZZ.png" } } },
        { "![a](assets/%2E%2E/secret.png)", {} },
        { "![a](assets/a%2Fb.png)", { { "assets/a/b.png", "assets/a%2Fb.png" } } },
        { "![a](assets/Cafe\xCC\x81.png)", { { "assets/Caf\xC3\xA9.png", "assets/Cafe\xCC\x81.png" } } },
        { "`![a](assets/code.png)`", { { "assets/code.png", "assets/code.png" } } },
        // Scan 2: src attributes, also inside data-qm-src.
        { "<img src=\"assets/a.png\">", { { "assets/a.png", "assets/a.png" } } },
        { "<img src='./assets/a.png'>", { { "assets/a.png", "./assets/a.png" } } },
        { "<img data-qm-src=\"./assets/q.png\" alt=\"\">", { { "assets/q.png", "./assets/q.png" } } },
        { "<img src=assets/a.png>", {} },
        { "<img src=\"assets/a.png\n\">", {} },
        { "<img SRC=\"assets/a.png\">", {} },
        { "src=", {} },
        // Scan 3: reference definitions.
        { "[x]: assets/a.png", { { "assets/a.png", "assets/a.png" } } },
        { "   [x]: <./assets/a.png> \"t\"", { { "assets/a.png", "./assets/a.png" } } },
        { "    [x]: assets/a.png", {} },
        { "[]: assets/a.png", {} },
        { "[x]:\nassets/a.png", {} },
        { "text\n[x]: assets/a.png\r\nmore", { { "assets/a.png", "assets/a.png" } } },
        // Ordered by position across the three scans.
        { "[y]: assets/c.png\n<img src=\"assets/b.png\"> ![a](assets/a.png)",
            { { "assets/c.png", "assets/c.png" }, { "assets/b.png", "assets/b.png" }, { "assets/a.png", "assets/a.png" } } },
        { "", {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(refs_of(c.text), c.refs) << c.text;
}

TEST(Pictures, FindAssetRefsKeepsNulForTheCallerToRefuse)
{
    // %00 decodes to a NUL inside rel. The ref is still reported, 13 bytes with the NUL, leaving
    // the refusal to whatever uses rel.
    auto refs = find_asset_refs("![a](assets/x%00.png)");
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].rel, std::string("assets/x\0.png", 13));
}

TEST(Pictures, RewriteAssetRefs)
{
    struct Case {
        std::string text;
        std::vector<AssetRename> renames;
        std::string rewritten;
    };
    // Each rename pairs a rel with a suffix placed before the last dot of the file name. A name
    // with no dot, or only a leading one, gets the suffix at the end, and dots in folder names do
    // not count. Every written form of the rel is rewritten in place, keeping angle brackets, ./
    // and percent escapes. In the overlap row, the link starting first takes -2 and the src inside
    // it is left alone, so -5 never appears.
    Case const cases[] = {
        { "![](./assets/a.png)\n\n[x]: assets/a.png\n", { { "assets/a.png", "-2" } },
            "![](./assets/a-2.png)\n\n[x]: assets/a-2.png\n" },
        { "![](<assets/a b.png>) ![](./assets/a%20b.png) <img src=\"assets/a%20b.png\">", { { "assets/a b.png", "-3" } },
            "![](<assets/a b-3.png>) ![](./assets/a%20b-3.png) <img src=\"assets/a%20b-3.png\">" },
        { "![](assets/a.png) ![](assets/b.png)", { { "assets/b.png", "-2" } }, "![](assets/a.png) ![](assets/b-2.png)" },
        { "![](assets/noext)", { { "assets/noext", "-2" } }, "![](assets/noext-2)" },
        { "![](assets/.hidden)", { { "assets/.hidden", "-2" } }, "![](assets/.hidden-2)" },
        { "![](assets/v1.2/pic)", { { "assets/v1.2/pic", "-2" } }, "![](assets/v1.2/pic-2)" },
        { "![](assets/a.tar.gz)", { { "assets/a.tar.gz", "-2" } }, "![](assets/a.tar-2.gz)" },
        // The first pair for a rel counts.
        { "![](assets/a.png)", { { "assets/a.png", "-2" }, { "assets/a.png", "-9" } }, "![](assets/a-2.png)" },
        { "![](assets/a.png)", {}, "![](assets/a.png)" },
        // A src value inside a link destination overlaps it: the inner one stays.
        { "![](assets/src=\"assets/a.png\")", { { "assets/src=\"assets/a.png\"", "-2" }, { "assets/a.png", "-5" } },
            "![](assets/src=\"assets/a-2.png\")" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rewrite_asset_refs(c.text, c.renames), c.rewritten) << c.text;
}


// The table the web rules replay too (web/test/unit/pictures.test.ts).
nlohmann::json picture_cases()
{
    std::ifstream in(qm::test::source_path("tests/cases/pictures.json"));
    // With allow_exceptions false, a missing or malformed file parses to a discarded value instead
    // of throwing. The is_object assert in SharedCases then reports it.
    return nlohmann::json::parse(in, nullptr, false);
}

std::string hex_of(std::string_view bytes)
{
    std::string out;
    // Writes two lowercase hex digits per byte, so decoded bytes compare against the table's hex
    // strings.
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

TEST(Pictures, SharedCases)
{
    auto const table = picture_cases();
    ASSERT_TRUE(table.is_object()) << "tests/cases/pictures.json does not parse";
    // Each names row is the input name, the type and the expected file name.
    for (auto const& row : table.at("names")) {
        auto const name = row[0].get<std::string>();
        EXPECT_EQ(asset_file_name(name, row[1].get<std::string>()), row[2].get<std::string>()) << name;
    }
    // Each sniff row holds the bytes in base64, which must decode, and the expected type or null.
    for (auto const& row : table.at("sniff")) {
        auto const bytes = base64_decode(row[0].get<std::string>());
        ASSERT_TRUE(bytes.has_value());
        auto const type = picture_type(*bytes);
        EXPECT_EQ(type ? std::string(*type) : std::string("null"), row[1].is_null() ? "null" : row[1].get<std::string>())
            << row[0];
    }
    // Each base64 row holds the text, the decoded bytes in hex or null, and the estimate.
    for (auto const& row : table.at("base64")) {
        auto const text = row[0].get<std::string>();
        auto const decoded = base64_decode(text);
        EXPECT_EQ(decoded ? hex_of(*decoded) : std::string("null"), row[1].is_null() ? "null" : row[1].get<std::string>())
            << text;
        EXPECT_EQ(base64_decoded_estimate(text), row[2].get<uint64_t>()) << text;
    }
}

}

}
