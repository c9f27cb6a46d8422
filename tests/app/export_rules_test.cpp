// The pure rules of exporting: argument reading, path keys, proposed names,
// completed extensions, the panel's starting folder and the CMap rewrite.

#include <filesystem>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "app/export/cmap.hpp"
#include "app/export/names.hpp"
#include "support/fixtures.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;

TEST(ExportArgs, RequiredStringTakesOnlyAStringOfThatExactKey)
{
    constexpr std::string_view usage = "exportReveal takes { path }";
    // Only an object whose member under exactly this key is a string is accepted, an empty string
    // included; other members are ignored.
    EXPECT_EQ(required_string_arg(Json { { "path", "/a" }, { "more", 1 } }, "path", usage).value(), "/a");
    EXPECT_EQ(required_string_arg(Json { { "path", "" } }, "path", usage).value(), "");
    // No args, an array, a bare string, a key in another case, and null, a number or an object
    // under the key all give invalid_args, with the usage text as the message.
    for (auto const& bad : { std::optional<Json>(), std::optional<Json>(Json::array({ "/a" })), std::optional<Json>(Json("/a")),
             std::optional<Json>(Json { { "Path", "/a" } }), std::optional<Json>(Json { { "path", nullptr } }),
             std::optional<Json>(Json { { "path", 42 } }), std::optional<Json>(Json { { "path", { { "x", 1 } } } }) }) {
        auto read = required_string_arg(bad, "path", usage);
        ASSERT_FALSE(read) << (bad ? bad->dump() : "none");
        EXPECT_EQ(read.error().code, "invalid_args");
        EXPECT_EQ(read.error().message, usage);
    }
}

TEST(ExportPaths, KeysCompareComponentsWithoutNormalising)
{
    struct Case {
        std::string a, b;
        bool same;
    };
    // Repeated slashes and a trailing slash do not change the key, and '/' and '//' share one.
    // Case, '..' and '.' are kept, and a relative path never matches an absolute one.
    for (auto const& c : std::vector<Case> {
             { "/a/b.pdf", "/a//b.pdf", true },
             { "/a/Trip", "/a/Trip/", true },
             { "/a/b.pdf", "/a/B.pdf", false },
             { "/a/x/../b", "/a/b", false },
             { "/a/./b", "/a/b", false },
             { "/a/b", "a/b", false },
             { "/", "//", true },
         })
        EXPECT_EQ(path_key(c.a) == path_key(c.b), c.same) << c.a << " vs " << c.b;
}

TEST(ExportNames, ProposedNameFromTheTitle)
{
    struct Case {
        std::string title;
        std::optional<std::string_view> extension;
        std::string proposed;
    };
    // 70 CJK characters of three UTF-8 bytes each come back as 66, that is 198 bytes. A 67th would
    // make 201, past the 200 bytes the all-'a' case keeps, so the cut falls on a character
    // boundary.
    std::string cjk;
    for (int i = 0; i < 70; ++i)
        cjk += "中";
    std::string kept_cjk;
    for (int i = 0; i < 66; ++i)
        kept_cjk += "中";
    // Slashes and the colon come out as '-', and the leading dots go. Tabs, newlines and DEL are
    // dropped outright. Wide and non-breaking spaces at the ends are trimmed. A title of only dots
    // and spaces becomes Untitled. The last case keeps a trailing space, so the 200-byte cut comes
    // after trimming.
    for (auto const& c : std::vector<Case> {
             { "../secret: plan/", "pdf", "-secret- plan-.pdf" },
             { "", "pdf", "Untitled.pdf" },
             { " . .. ", "png", "Untitled.png" },
             { "...", std::nullopt, "Untitled" },
             { "Trip\tto\nOslo\x7f", "pdf", "TriptoOslo.pdf" },
             { "\u3000Trip\u00a0", "pdf", "Trip.pdf" },
             { std::string(250, 'a'), "pdf", std::string(200, 'a') + ".pdf" },
             { cjk, "pdf", kept_cjk + ".pdf" },
             { std::string(199, 'a') + " b", "pdf", std::string(199, 'a') + " .pdf" },
         })
        EXPECT_EQ(sanitize_export_name(c.title, c.extension), c.proposed) << c.title;
}

TEST(ExportNames, ExtensionCompletedOnlyWhenMissing)
{
    // .pdf in any case counts as present. Any other extension gets .pdf added, a name that is only
    // .pdf counts as having none, and a dot in a parent folder is ignored.
    for (auto const& [chosen, completed] : std::vector<std::pair<std::string, std::string>> {
             { "/d/Report", "/d/Report.pdf" },
             { "/d/Report.PDF", "/d/Report.PDF" },
             { "/d/Report.pdf", "/d/Report.pdf" },
             { "/d/Report.txt", "/d/Report.txt.pdf" },
             { "/d/.pdf", "/d/.pdf.pdf" },
             { "/d/a.b/Report", "/d/a.b/Report.pdf" },
         })
        EXPECT_EQ(ensure_extension(chosen, "pdf"), completed) << chosen;
}

// The panel completes a typed name to the one entry it begins: a card
// folder's proposal begins none.
TEST(ExportNames, CardFolderProposalBeginsNoEntryOfTheFolder)
{
    using Names = std::vector<std::string>;
    struct Case {
        Names taken;
        char const* proposed;
    } const cases[] = {
        { {}, "Trip" },
        { { "Other.pdf", "Tri", "trap" }, "Trip" },
        { { "Trip.pdf" }, "Trip 2" },
        { { "trip.PDF" }, "Trip 2" },
        { { "Trip" }, "Trip 2" },
        { { "Trip", "Trip 2", "Trip 3.png" }, "Trip 4" },
        { { "Trip.pdf", "Trip 2", "Trip 20" }, "Trip 3" },
    };
    // A name is taken when some entry begins with it, ignoring case: trip.PDF blocks Trip, while
    // Tri and trap do not. Trip 20 begins with Trip 2, so the count goes on to Trip 3.
    for (auto const& c : cases)
        EXPECT_EQ(uncompletable_name("Trip", c.taken), c.proposed) << ::testing::PrintToString(c.taken);
}

TEST(ExportNames, StartFolderIsTheFirstExistingOne)
{
    qm::test::TempDir dir;
    auto remembered = dir / "remembered";
    auto desktop = dir / "Desktop";
    auto downloads = dir / "Downloads";
    std::filesystem::create_directories(remembered);
    std::filesystem::create_directories(downloads);
    qm::test::write_file(dir / "file", "x");
    std::filesystem::create_symlink(remembered, dir / "link");
    auto& files = fs::system_fs();
    using Folder = std::optional<std::string>;
    // The first of remembered, desktop and downloads that is an existing folder given as an
    // absolute path wins. A symlink to a folder is returned as the link path, not resolved.
    EXPECT_EQ(choose_start_folder(files, remembered, desktop, downloads), Folder(remembered));
    EXPECT_EQ(choose_start_folder(files, dir / "link", desktop, downloads), Folder(dir / "link"));
    // Gone, a file, relative: the next one that exists.
    std::filesystem::create_directories(desktop);
    EXPECT_EQ(choose_start_folder(files, dir / "gone", desktop, downloads), Folder(desktop));
    EXPECT_EQ(choose_start_folder(files, dir / "file", desktop, downloads), Folder(desktop));
    EXPECT_EQ(choose_start_folder(files, "remembered", desktop, downloads), Folder(desktop));
    std::filesystem::remove(desktop);
    EXPECT_EQ(choose_start_folder(files, std::nullopt, desktop, downloads), Folder(downloads));
    // When no candidate qualifies there is no start folder at all.
    EXPECT_EQ(choose_start_folder(files, std::nullopt, std::nullopt, dir / "none"), std::nullopt);
}

TEST(ExportNames, FolderDisplayName)
{
    // Names the folder that holds the last component; a trailing slash is ignored, so Trip/ still
    // gives Desktop, and a file at the root gives '/'.
    EXPECT_EQ(folder_display_name("/home/a/Desktop/Trip.pdf"), "Desktop");
    EXPECT_EQ(folder_display_name("/home/a/Desktop/Trip/"), "Desktop");
    EXPECT_EQ(folder_display_name("/Trip.pdf"), "/");
    EXPECT_EQ(folder_display_name("/home/\xff\xfe/Trip.pdf"), "\xef\xbf\xbd\xef\xbf\xbd");
}

// The map of the cases: U+2F00 ⼀ and U+2F01 ⼁ are radicals of 一 and 丨.
RadicalMap const k_map { { 0x2f00, 0x4e00 }, { 0x2f01, 0x4e28 } };

TEST(Cmap, TokensAndRadicalTokens)
{
    using Kind = CmapToken::Kind;
    // Only hex strings and brackets become tokens. Spaces inside a hex string are dropped and its
    // case kept, names and numbers are skipped, and <> is an empty Hex token.
    auto tokens = tokenize_cmap_body("<00 1a> [<2F00>]\n/name 12 <>");
    ASSERT_TRUE(tokens);
    EXPECT_EQ(*tokens, (std::vector<CmapToken> { { Kind::Hex, "001a" }, { Kind::Open, "" }, { Kind::Hex, "2F00" },
                           { Kind::Close, "" }, { Kind::Hex, "" } }));
    // An unclosed hex string or a non-hex digit fails the whole body.
    EXPECT_FALSE(tokenize_cmap_body("<0003> <2F0"));
    EXPECT_FALSE(tokenize_cmap_body("<00g3>"));

    // Only exactly four hex digits, in either case, are looked up, and the result is lower case. A
    // padded form or two code units are not mapped.
    EXPECT_EQ(map_radical_token(k_map, "2F00"), "4e00");
    EXPECT_EQ(map_radical_token(k_map, "2f00"), "4e00");
    EXPECT_EQ(map_radical_token(k_map, "0041"), std::nullopt);
    EXPECT_EQ(map_radical_token(k_map, "00002f00"), std::nullopt);
    EXPECT_EQ(map_radical_token(k_map, "2f002f00"), std::nullopt);
}

TEST(Cmap, SectionsAreRewrittenOrLeftByteForByte)
{
    struct Case {
        std::string name, in, out;
        size_t rewritten;
    };
    auto const head = std::string("/CMapName /X def\n");
    auto const tail = std::string("\nendcmap\n");
    // A section is rewritten only when it parses completely and maps something; it is then written
    // out with one entry a line and a trailing newline. A range whose targets hit the map is split
    // into single codes, so its count changes. The 0010 range gives 2, because 0012 lands on 2f02,
    // outside the map. A section that fails, or maps nothing, stays byte for byte, and a later
    // good one is still rewritten.
    for (auto const& c : std::vector<Case> {
             { "bfchar, one of two", head + "2 beginbfchar\n<0003> <2F00>\n<0004> <0041>\nendbfchar" + tail,
                 head + "2 beginbfchar\n<0003> <4e00>\n<0004> <0041>\nendbfchar\n" + tail, 1 },
             { "source case kept", "1 beginbfchar <00AB> <2f00> endbfchar", "1 beginbfchar\n<00AB> <4e00>\nendbfchar\n", 1 },
             { "bfrange split", "1 beginbfrange\n<0010> <0012> <2F00>\nendbfrange",
                 "3 beginbfrange\n<0010> <0010> <4e00>\n<0011> <0011> <4e28>\n<0012> <0012> <2f02>\nendbfrange\n", 2 },
             { "bfrange two-digit sources", "1 beginbfrange <10> <12> <2F00> endbfrange",
                 "3 beginbfrange\n<10> <10> <4e00>\n<11> <11> <4e28>\n<12> <12> <2f02>\nendbfrange\n", 2 },
             { "bfrange single code", "1 beginbfrange <05> <05> <2F01> endbfrange",
                 "1 beginbfrange\n<05> <05> <4e28>\nendbfrange\n", 1 },
             { "bfrange array", "2 beginbfrange <01> <02> [<2F00> <0041>] <10> <12> <0041> endbfrange",
                 "2 beginbfrange\n<01> <02> [<4e00> <0041>]\n<10> <12> <0041>\nendbfrange\n", 1 },
             { "nothing to rewrite", "1 beginbfrange\n<10>  <12> <0041>\nendbfrange\n", "1 beginbfrange\n<10>  <12> <0041>\nendbfrange\n", 0 },
             { "odd bfchar", "1 beginbfchar <01> <2F00> <02> endbfchar", "1 beginbfchar <01> <2F00> <02> endbfchar", 0 },
             { "bracket in bfchar", "1 beginbfchar <01> [<2F00>] endbfchar", "1 beginbfchar <01> [<2F00>] endbfchar", 0 },
             { "high below low", "1 beginbfrange <12> <10> <2F00> endbfrange", "1 beginbfrange <12> <10> <2F00> endbfrange", 0 },
             { "range too wide", "1 beginbfrange <00000> <10000> <2F00> endbfrange",
                 "1 beginbfrange <00000> <10000> <2F00> endbfrange", 0 },
             { "no count", "beginbfchar <01> <2F00> endbfchar", "beginbfchar <01> <2F00> endbfchar", 0 },
             { "no end", "1 beginbfchar <01> <2F00>", "1 beginbfchar <01> <2F00>", 0 },
             { "two code units kept", "1 beginbfchar <01> <2F002F00> endbfchar", "1 beginbfchar <01> <2F002F00> endbfchar", 0 },
             { "three code units in a range", "1 beginbfrange <01> <01> <2F002F002F00> endbfrange",
                 "1 beginbfrange <01> <01> <2F002F002F00> endbfrange", 0 },
             { "a broken section, a good one", "1 beginbfchar <01> endbfchar 1 beginbfchar <02> <2F00> endbfchar",
                 "1 beginbfchar <01> endbfchar 1 beginbfchar\n<02> <4e00>\nendbfchar\n", 1 },
         }) {
        auto rewritten = rewrite_cmap(k_map, c.in);
        EXPECT_EQ(rewritten.text, c.out) << c.name;
        EXPECT_EQ(rewritten.rewritten, c.rewritten) << c.name;
    }
}

TEST(Cmap, LongSectionsAreCutIntoHundreds)
{
    std::string body;
    for (int i = 0; i < 150; ++i)
        body += fmt::format("<{:04x}> <{}>\n", i, i == 7 ? "2F00" : "0041");
    auto rewritten = rewrite_cmap(k_map, "150 beginbfchar\n" + body + "endbfchar\nend");
    EXPECT_EQ(rewritten.rewritten, 1u);
    // The 150 entries come out as a section of 100 and one of 50, each with its own count. 0x63,
    // entry 99, ends the first; 0x64 begins the second; 0x95, entry 149, is last.
    EXPECT_THAT(rewritten.text, ::testing::StartsWith("100 beginbfchar\n<0000> <0041>\n"));
    EXPECT_THAT(rewritten.text, ::testing::HasSubstr("<0007> <4e00>\n"));
    EXPECT_THAT(rewritten.text, ::testing::HasSubstr("<0063> <0041>\nendbfchar\n50 beginbfchar\n<0064> <0041>\n"));
    EXPECT_THAT(rewritten.text, ::testing::EndsWith("<0095> <0041>\nendbfchar\n\nend"));
}

}
}
