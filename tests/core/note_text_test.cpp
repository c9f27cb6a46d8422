/*
 * Checks the note-text rules against tables of inputs: where a front-matter block ends, which
 * lines form the level-1 heading, the plain snippet, how a title line is replaced, removed or
 * inserted, and which code points count as text space. Each table case passes one string to the
 * function under test, compares the answer with the expected one, and prints the input in quoted
 * form on a mismatch. The last test cuts random texts at every character boundary. Any summary of
 * such a start that is marked settled must equal the whole text's heading and snippet.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "note_text.hpp"
#include "unicode.hpp"

namespace qm {
namespace {

// The three UTF-8 byte-order-mark bytes, joined to the literals that follow by adjacent string
// concatenation so that cases can begin with a mark.
#define BOM "\xEF\xBB\xBF"

// Turns the byte range from find_heading into the heading's own bytes, or nullopt when there is
// none, so tables can name the expected heading as a string; for "# Title\nBody" the range is 0 to
// 7, which gives "# Title".
std::optional<std::string> heading_text(std::string_view text)
{
    auto range = find_heading(text);
    if (!range)
        return std::nullopt;
    return std::string(text.substr(range->start, range->end - range->start));
}

TEST(NoteText, FrontMatter)
{
    struct Case {
        std::string text;
        std::optional<std::string> body; // what follows the block; nullopt: no front matter
    };
    // Closed blocks may end with --- or ... followed by blanks, and may use \n, \r\n or \r. Open
    // cases include an unclosed block, fences with extra characters, and key lines that are blank,
    // indented, commented, listed, keyless, or missing the space after the colon.
    // split_front_matter finds no block after a byte-order mark, while body_start below looks past
    // the mark.
    Case const cases[] = {
        { "---\ntitle: x\n---\nBody", "Body" },
        { "---\ntitle: x\n...  \t\nBody", "Body" },
        { "---  \r\nk: v\r\n---\r\nBody", "Body" },
        { "---\nk: v\r---\rBody", "Body" },
        { "---\nk: v\n---", "" },
        { "---\n---\nBody", "Body" },
        { "---\ntags:\n  - a\n---\nB", "B" },
        { "---\nk: v\nmore: w\n", std::nullopt },
        { "---\nk: v\n--- x\n", std::nullopt },
        { "---\n", std::nullopt },
        { "---", std::nullopt },
        { "----\nk: v\n---\n", std::nullopt },
        { "...\nk: v\n...\n", std::nullopt },
        { "--- x\nk: v\n---\n", std::nullopt },
        { "---\n\nk: v\n---\n", std::nullopt },
        { "---\n# k: v\n---\n", std::nullopt },
        { "---\n- k: v\n---\n", std::nullopt },
        { "---\n k: v\n---\n", std::nullopt },
        { "---\n\xC2\xA0k: v\n---\n", std::nullopt },
        { "---\nurl:http\n---\n", std::nullopt },
        { "---\n: a b\n---\n", std::nullopt },
        { BOM "---\nk: v\n---\nBody", std::nullopt },
    };
    for (auto const& c : cases) {
        // The offset is the byte where the body starts, so the substring from it is the body; with
        // no offset the body stays nullopt, which matches the cases that have no front matter.
        auto offset = split_front_matter(c.text);
        std::optional<std::string> body;
        if (offset)
            body = c.text.substr(*offset);
        EXPECT_EQ(body, c.body) << quoted_form(c.text);
    }

    // is_fence_line takes one line without its break: three dashes or three dots, then only
    // blanks, so four dashes, two dashes or a trailing letter fail.
    EXPECT_TRUE(is_fence_line("---"));
    EXPECT_TRUE(is_fence_line("... \t"));
    EXPECT_FALSE(is_fence_line("----"));
    EXPECT_FALSE(is_fence_line("--"));
    EXPECT_FALSE(is_fence_line("---x"));
}

TEST(NoteText, ContentLinesSkipBomFrontMatterAndLeadingBlanks)
{
    // body_start is 16: 3 mark bytes, 4 for "---\n", 5 for "k: v\n" and 4 for the closing fence.
    // content_lines then skips the leading blank and whitespace-only lines, strips every break
    // including a lone \r, and keeps the empty line inside the body.
    std::string text = BOM "---\nk: v\n---\n\n \t\r\nBody\r\n\r\nnext\rlast\n";
    EXPECT_EQ(body_start(text), 16u);
    std::vector<std::string> lines;
    for (auto range : content_lines(text))
        lines.push_back(text.substr(range.start, range.end - range.start));
    EXPECT_EQ(lines, (std::vector<std::string> { "Body", "", "next", "last" }));

    // Nothing but blank lines after the front matter gives no content lines, and neither does an
    // empty text.
    EXPECT_TRUE(content_lines(BOM "---\nk: v\n---\n  \n").empty());
    EXPECT_TRUE(content_lines("").empty());
}

TEST(NoteText, Heading)
{
    struct Case {
        std::string text;
        std::optional<std::string> heading;
    };
    // Only the first content line can head the note. An ATX line may have up to three spaces of
    // indent and needs a space, tab or end after its single #. A setext heading is the whole first
    // paragraph through its = underline, so a line that would interrupt that paragraph cancels it:
    // a list item starting at 1, a quote, a fence, a rule, an ATX line or a table delimiter. "2.
    // two", an empty "* " and indented code do not cancel it.
    Case const cases[] = {
        // Level-1 ATX lines.
        { "# Title\nBody", "# Title" },
        { "   # Title", "   # Title" },
        { "#", "#" },
        { "#\tTitle\r\n", "#\tTitle" },
        { "\n  \n# Title", "# Title" },
        { BOM "---\nk: v\n---\n\n# Title\n", "# Title" },
        { "#Title", std::nullopt },
        { "## Title", std::nullopt },
        { "    # Title", std::nullopt },
        { "\t# Title", std::nullopt },
        { "Body\n# Title", std::nullopt },
        // Setext: a first paragraph closed by "=".
        { "Title\n===\nBody", "Title\n===" },
        { "Title\r\nmore\r\n  =  \r\nBody", "Title\r\nmore\r\n  =  " },
        { "Title\n2. two\n===", "Title\n2. two\n===" },
        { "Title\n* \n===", "Title\n* \n===" },
        { "Title\n    # code\n===", "Title\n    # code\n===" },
        { "a b\n-|-\n===", "a b\n-|-\n===" },
        { "Title", std::nullopt },
        { "Title\n\n===", std::nullopt },
        { "Title\n= =", std::nullopt },
        { "Title\n- item\n===", std::nullopt },
        { "Title\n1. one\n===", std::nullopt },
        { "Title\n1) one\n===", std::nullopt },
        { "Title\n-\n===", std::nullopt },
        { "Title\n## Sub\n===", std::nullopt },
        { "Title\n> quote\n===", std::nullopt },
        { "Title\n```\n===", std::nullopt },
        { "Title\n***\n===", std::nullopt },
        { "a | b\n--- | ---\n===", std::nullopt },
        // First lines that cannot open a paragraph.
        { "  \tTitle\n===", std::nullopt },
        { "> quote\n===", std::nullopt },
        { "- item\n===", std::nullopt },
        { "-\n===", std::nullopt },
        { "12) item\n===", std::nullopt },
        { "[ref]: /url\n===", std::nullopt },
        { "<div>\n===", std::nullopt },
        { "$$\n===", std::nullopt },
        { "~~~\n===", std::nullopt },
        { "___\n===", std::nullopt },
        { "#Tag\n===", "#Tag\n===" },
        { "[link](x)\n===", "[link](x)\n===" },
    };
    // heading_text returns the exact bytes of the range, so a setext heading keeps its inner
    // breaks and its underline's blanks, as the \r\n case expects.
    for (auto const& c : cases)
        EXPECT_EQ(heading_text(c.text), c.heading) << quoted_form(c.text);
}

TEST(NoteText, Snippet)
{
    struct Case {
        std::string text;
        std::string snippet;
    };
    std::string const ellipsis = "\xE2\x80\xA6";
    // The snippet comes from the first content line after the heading line. Quote, list, task and
    // ATX markers are stripped, but "#word", seven hashes, "-item" and a ten-digit number are
    // kept. The text is trimmed at both ends, and runs of spaces and tabs become one space. It is
    // cut at 140 characters: 139 a's plus " bbbb" cut to 140 ends in a space, which is trimmed,
    // leaving 139 a's and the ellipsis.
    Case const cases[] = {
        { "# Title\n\n- [ ] buy milk", "buy milk" },
        { "# Title\n> quoted  \t text ", "quoted text" },
        { "# Title\n> - [x] done", "done" },
        { "# Title\n1. ## Heading", "Heading" },
        { "# Title\n  >>  # deep", "deep" },
        { "# Title\n#word", "#word" },
        { "# Title\n####### seven", "####### seven" },
        { "# Title\n-item", "-item" },
        { "# Title\n[ ]", "[ ]" },
        { "# Title\n1234567890. x", "1234567890. x" },
        { "# Title\n###", "" },
        { "# Title", "" },
        { "", "" },
        { "# Title\n\ta  \xE3\x80\x80\t b\xC2\xA0" "c\rd\xE3\x80\x80\r\r\n", "a \xE3\x80\x80 b\xC2\xA0" "c\rd" },
        { BOM "# Title\r\n\r\nBody\r\n", "Body" },
        { "---\ntitle: x\n---\n# Title\nBody", "Body" },
        { "---\nnot a key\n \xE3\x80\x80...\t\n# Title\nBody", "Body" },
        { "---\nnot closed\n# Title\nBody", "not closed" },
        // The heading line is skipped whatever it is, so a setext note shows its underline.
        { "Title\n===\nBody", "===" },
        { "# Title\n" + std::string(150, 'a'), std::string(140, 'a') + ellipsis },
        { "# Title\n" + std::string(140, 'a'), std::string(140, 'a') },
        { "# Title\n" + std::string(139, 'a') + " bbbb", std::string(139, 'a') + ellipsis },
    };
    for (auto const& c : cases)
        EXPECT_EQ(plain_snippet(c.text), c.snippet) << quoted_form(c.text);

    // The limit counts characters, not bytes: 150 two-byte characters are cut to 140 of them (280
    // bytes) before the ellipsis.
    std::string e_acute = "\xC3\xA9";
    std::string long_line, kept;
    for (int i = 0; i < 150; ++i)
        long_line += e_acute;
    for (int i = 0; i < 140; ++i)
        kept += e_acute;
    EXPECT_EQ(plain_snippet("# T\n" + long_line), kept + ellipsis);
}

TEST(NoteText, RewriteTitleLine)
{
    struct Case {
        std::string text;
        std::string line;
        std::string expected;
    };
    // Replacing removes the whole old heading, including a setext underline. Removing also drops
    // the blank lines that follow. When what is left would start with another heading or a
    // front-matter block, a bare # line stays in its place. Inserting puts the line and a blank
    // line before the first content line, using that line's break. A text with no content lines
    // gets the line appended at the end with a break.
    Case const cases[] = {
        // Replace.
        { "# Old\n\nBody", "# New", "# New\n\nBody" },
        { "Old\r\nmore\r\n===\r\nBody", "# New", "# New\r\nBody" },
        { BOM "---\nk: v\n---\n# Old", "# New", BOM "---\nk: v\n---\n# New" },
        // Remove.
        { "# Old\n\n\nBody\n", "", "Body\n" },
        { "# Old", "", "" },
        { "Title\n===\nBody", "", "Body" },
        { "Title\r\n===\r\n\r\nBody", "", "Body" },
        { BOM "---\nk: v\n---\n\n# Old\n\nBody", "", BOM "---\nk: v\n---\n\nBody" },
        { "# Old\n\n# Next\nBody", "", "#\n\n# Next\nBody" },
        { "Title\n===\n# Next", "", "#\n# Next" },
        { "Next\n===\n", "", "" },
        { "# Old\n---\nk: v\n---\nBody", "", "#\n---\nk: v\n---\nBody" },
        { "Body", "", "Body" },
        // Insert before the first content line.
        { "Body", "# T", "# T\n\nBody" },
        { "Para one\nPara two", "# T", "# T\n\nPara one\nPara two" },
        { "a\r\nb\r\nc\n", "# T", "# T\r\n\r\na\r\nb\r\nc\n" },
        { "a\nb\r\n", "# T", "# T\n\na\nb\r\n" },
        { BOM "---\nk: v\n---\n\nBody", "# T", BOM "---\nk: v\n---\n\n# T\n\nBody" },
        // Insert into a text without content lines.
        { "", "# T", "# T\n" },
        { BOM, "# T", BOM "# T\n" },
        { "---\nk: v\n---", "# T", "---\nk: v\n---\n# T\n" },
        { "---\r\nk: v\r\n---\r\n", "# T", "---\r\nk: v\r\n---\r\n\r\n# T\r\n" },
        { "\n\n", "# T", "\n\n# T\n" },
        { "  ", "# T", "  \n# T\n" },
    };
    for (auto const& c : cases) {
        auto result = rewrite_title_line(c.text, c.line);
        EXPECT_EQ(result, c.expected) << quoted_form(c.text) << " with " << quoted_form(c.line);
        // Every non-empty line that is written must be what find_heading then reports, so the
        // rewrite and the heading rule cannot disagree.
        if (!c.line.empty()) {
            EXPECT_EQ(heading_text(result), c.line) << quoted_form(result);
        }
    }
}

TEST(NoteText, TextSpace)
{
    // Accepted are tab, carriage return, space, several no-break and separator code points, and
    // U+FEFF. Rejected are other control characters, U+0085 and U+200B, so this set differs from a
    // plain ASCII or C-library whitespace test.
    for (char32_t c : { U'\t', U'\r', U' ', U'\xA0', U'\x1680', U'\x2000', U'\x200A', U'\x2028', U'\x2029', U'\x202F',
             U'\x205F', U'\x3000', U'\xFEFF' })
        EXPECT_TRUE(is_text_space(c)) << std::hex << static_cast<uint32_t>(c);
    for (char32_t c : { U'\b', U'\x0E', U'\x85', U'\x200B', U'\x1F', U'a' })
        EXPECT_FALSE(is_text_space(c)) << std::hex << static_cast<uint32_t>(c);
}

// The listing reads a note's first lines before the rest: a summary of a
// start that says it is settled must be the summary of the whole text, for
// every start that ends on a character boundary.
TEST(NoteText, ASettledSummaryOfAStartIsTheWholeTextsSummary)
{
    // These lines sit on the edges of each rule: fences, key lines, ATX and setext headings, list
    // and task items, quotes, code, table rows, blanks, multibyte text and a line longer than the
    // 140-character snippet limit.
    std::vector<std::string> const lines = {
        "---", "...", " --- ", "key: value", "key:value", "# Title", "#", "## Two", "Title words", "===", "- item",
        "- [ ] task", "-", "1. one", "2. two", "> quote", "    code", "\t# tab", "| a | b |", "|---|---|", "",
        "   ", "\xE3\x80\x80", "plain words here", "```", "\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1", std::string(150, 'x'),
    };
    // \n is listed twice so it is picked in half of the draws, and \r\n and \r in a quarter each.
    std::vector<std::string> const breaks = { "\n", "\n", "\r\n", "\r" };
    // A fixed seed gives the same 3000 texts on every run, so a failure can be repeated.
    std::mt19937_64 random(20261212);
    auto pick = [&](auto const& list) { return list[random() % list.size()]; };

    size_t settled = 0, open = 0;
    for (int round = 0; round < 3000; ++round) {
        // One text in eight starts with a byte-order mark. Up to eight lines follow, each with a
        // break, and in one text in three a last line without a break is added.
        std::string text = random() % 8 == 0 ? BOM : "";
        for (size_t n = random() % 9; n > 0; --n)
            text += pick(lines) + pick(breaks);
        if (random() % 3 == 0)
            text += pick(lines);
        auto const whole = summarize_note_text(text);
        // The whole-text summary must first agree with the separate heading and snippet functions,
        // so the later comparisons test the settling and not the summary itself.
        ASSERT_TRUE(whole.heading == find_heading(text)) << quoted_form(text);
        ASSERT_EQ(whole.snippet, plain_snippet(text)) << quoted_form(text);
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting before it would
            // split a character; such cuts are skipped.
            if (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                continue;
            auto const start = summarize_note_text(std::string_view(text).substr(0, cut));
            // An unsettled start promises nothing about the whole text, so it is only counted.
            if (!start.settled) {
                ++open;
                continue;
            }
            ++settled;
            EXPECT_TRUE(start.heading == whole.heading) << quoted_form(text) << " cut at " << cut;
            EXPECT_EQ(start.snippet, whole.snippet) << quoted_form(text) << " cut at " << cut;
        }
    }
    // Both answers occur, so the property is not met by never settling.
    EXPECT_GT(settled, 1000u);
    // With 3000 rounds and a cut at every boundary, each counter must pass 1000, which shows that
    // both cases are exercised many times.
    EXPECT_GT(open, 1000u);
}

}
}
