/*
 * Table-driven checks of the workspace path and name validators. Each input goes through
 * note_path, folder_path, validate_name or validate_folder_name, and outcome flattens the Result
 * into one string, so a row pins both the normalized value and the exact error code and message.
 * Where an input breaks several rules, the row also pins which rule reports first. The last test
 * covers the join and split helpers for relative paths.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "paths.hpp"
#include "result.hpp"

namespace qm {
namespace {

// Gives "ok <value>" on success and "<code> <message>" on failure, so both compare against one
// string. An empty success prints as "ok " with a trailing space.
std::string outcome(Result<std::string> const& result)
{
    if (result)
        return "ok " + *result;
    return result.error().code + " " + result.error().message;
}

struct Case {
    std::string input;
    std::string expected;
};

TEST(Paths, NotePathRules)
{
    // Some rows pin the check order. "/a\\b" reports the separator before the absolute path. A NUL
    // counts as a bad separator. "a/.md.md/b.txt" reports the hidden segment before the extension,
    // and "..." is hidden rather than a dot segment. The .md match ignores case but the assets
    // match does not, so "Assets/x.md" passes.
    Case const cases[] = {
        { "a.md", "ok a.md" },
        { "x.MD", "ok x.MD" },
        { "x.Md", "ok x.Md" },
        { "Assets/x.md", "ok Assets/x.md" },
        { "Cafe\xCC\x81.md", "ok Caf\xC3\xA9.md" },
        { "", R"(invalid_path "": empty)" },
        { "a\\b.md", R"(invalid_path "a\\b.md": use / as the separator)" },
        { "/a\\b", R"(invalid_path "/a\\b": use / as the separator)" },
        { std::string("a\0b.md", 6), R"(invalid_path "a\0b.md": use / as the separator)" },
        { "/Notes/a.md", R"(invalid_path "/Notes/a.md": must be relative to the workspace)" },
        { "a//b.md", R"(invalid_path "a//b.md": empty, . or .. segment)" },
        { "a/./b.md", R"(invalid_path "a/./b.md": empty, . or .. segment)" },
        { "../a.md", R"(invalid_path "../a.md": empty, . or .. segment)" },
        { "a/x.md/", R"(invalid_path "a/x.md/": empty, . or .. segment)" },
        { ".quillmere/state.json", R"(invalid_path ".quillmere/state.json": hidden segment)" },
        { "a/.b/c.md", R"(invalid_path "a/.b/c.md": hidden segment)" },
        { ".md", R"(invalid_path ".md": hidden segment)" },
        { ".../a.md", R"(invalid_path ".../a.md": hidden segment)" },
        { "assets/x.md", R"(invalid_path "assets/x.md": inside an assets folder)" },
        { "x.txt", R"(invalid_path "x.txt": not a .md note)" },
        { "md", R"(invalid_path "md": not a .md note)" },
        { "a/.md.md/b.txt", R"(invalid_path "a/.md.md/b.txt": hidden segment)" },
        // Messages quote the input as typed, the combining mark escaped.
        { "e\xCC\x81/.x", R"(invalid_path "e\u{301}/.x": hidden segment)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(outcome(note_path(c.input)), c.expected) << c.input;
}

TEST(Paths, FolderPathRules)
{
    // The empty path is accepted. A segment spelled exactly "assets" is refused as the last
    // segment ("an assets folder") or as an earlier one ("inside an assets folder").
    Case const cases[] = {
        { "", "ok " },
        { "a/Assets", "ok a/Assets" },
        { "a/assets", R"(invalid_path "a/assets": an assets folder)" },
        { "assets/b", R"(invalid_path "assets/b": inside an assets folder)" },
        { "a/", R"(invalid_path "a/": empty, . or .. segment)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(outcome(folder_path(c.input)), c.expected) << c.input;
}

TEST(Paths, NameRules)
{
    // The limit counts bytes, not characters. 240 ASCII bytes pass. 80 three-byte characters make
    // 240 bytes and pass, while 81 make 243 and fail.
    std::string const a240(240, 'a');
    std::string kana80, kana81;
    for (int i = 0; i < 80; ++i)
        kana80 += "\xE3\x81\x82";
    kana81 = kana80 + "\xE3\x81\x82";
    Case const cases[] = {
        { "Plan", "ok Plan" },
        { "assets", "ok assets" },
        { a240, "ok " + a240 },
        { kana80, "ok " + kana80 },
        { kana81, "invalid_name \"" + kana81 + "\": too long" },
        { "", R"(invalid_name "": empty)" },
        { "a\tb", R"(invalid_name "a\tb": contains / \ or a control character)" },
        { "a\nb", R"(invalid_name "a\nb": contains / \ or a control character)" },
        { "a\xC2\x85" "b", R"(invalid_name "a\u{85}b": contains / \ or a control character)" },
        { "a/b", R"(invalid_name "a/b": contains / \ or a control character)" },
        { ".a/b", R"(invalid_name ".a/b": contains / \ or a control character)" },
        { ".hidden", R"(invalid_name ".hidden": starts with a dot)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(outcome(validate_name(c.input)), c.expected) << c.input;

    // 241 bytes decomposed, 240 composed: the limit is on the NFC form.
    std::string decomposed(238, 'a');
    // 238 'a' plus "e" and a two-byte combining mark is 241 bytes. NFC joins the last two into one
    // two-byte character, leaving 240.
    decomposed += "e\xCC\x81";
    EXPECT_TRUE(validate_name(decomposed));

    // validate_name accepts "assets" as a plain name, while the folder check refuses it in any
    // case.
    for (std::string_view name : { "assets", "Assets", "ASSETS" })
        EXPECT_EQ(outcome(validate_folder_name(name)), fmt::format("invalid_name \"{}\": reserved for images", name));
}

TEST(Paths, Pieces)
{
    // An empty parent stands for the top level, so no leading slash is added. rel_parent of a
    // top-level file gives "" back.
    EXPECT_EQ(join_rel("", "a.md"), "a.md");
    EXPECT_EQ(join_rel("a/b", "c.md"), "a/b/c.md");
    EXPECT_EQ(rel_parent("a/b/c.md"), "a/b");
    EXPECT_EQ(rel_parent("c.md"), "");
    EXPECT_EQ(rel_file_name("a/b/c.md"), "c.md");
    EXPECT_EQ(rel_file_name("c.md"), "c.md");
}

}
}
