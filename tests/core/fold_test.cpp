#include <gtest/gtest.h>

#include "fold.hpp"
#include "unicode.hpp"

namespace qm {
namespace {

TEST(Fold, FoldChar)
{
    struct Case {
        char32_t from;
        char32_t to;
    };
    Case const cases[] = {
        { U'Z', U'z' }, { U'@', U'@' }, { U'[', U'[' },
        { 0xC9, 0xE9 },       // É
        { 0x100, 0x101 },     // Ā
        { 0x130, 0x130 },     // İ: its full lower case is two characters
        { 0x178, 0xFF },      // Ÿ
        { 0x23A, 0x2C65 },    // grows to three bytes
        { 0x24E, 0x24F },
        { 0x1E9E, 0x1E9E },   // ẞ lies outside the folded blocks
        { 0xB5, 0xB5 },       // µ
        { 0x3A3, 0x3C3 },     // Σ
        { 0x3C2, 0x3C2 },     // ς stays
        { 0x410, 0x430 },     // А
        { 0x4C0, 0x4CF },     // Ӏ
        { 0xFF21, U'a' }, { 0xFF3A, U'z' }, { 0xFF41, U'a' }, { 0xFF5A, U'z' },
        { 0xFF10, U'0' }, { 0xFF19, U'9' }, { 0xFF20, 0xFF20 }, { 0xFF3B, 0xFF3B },
        { 0x65E5, 0x65E5 },   // 日
    };
    for (auto const& c : cases)
        EXPECT_EQ(unsigned(fold_char(c.from)), unsigned(c.to)) << std::hex << unsigned(c.from);
}

// fold_note_text is is_valid_utf8, is_quick_nfc and fold_case in one pass;
// it must answer as the three do.
TEST(Fold, OnePassAgreesWithTheSeparateChecks)
{
    std::string const pieces[] = { "a", "Z", "Hello World ", "\xC3\x89", "\xC8\xBA", "\xCC\x81" /* U+0301 */,
        "\xEF\xBC\xA1", "\xEF\xBD\x9A", "\xEF\xBC\x90", "\xE6\x97\xA5", "\xF0\x9D\x92\x9C", "\xE2\x84\xAB" /* U+212B */,
        "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x81", "\xF0\x9D\x92", "\xC3", "\x80", "\xFF",
        "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", std::string("\0", 1) };
    uint64_t state = 7;
    auto next = [&] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
    std::string folded;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (uint64_t n = next() % 10; n > 0; --n)
            text += pieces[next() % std::size(pieces)];
        auto outcome = fold_note_text(text, folded);
        if (!is_valid_utf8(text)) {
            ASSERT_NE(outcome, FoldOutcome::Folded) << quoted_form(text);
        } else if (!is_quick_nfc(text)) {
            ASSERT_EQ(outcome, FoldOutcome::MayNotBeNfc) << quoted_form(text);
        } else {
            ASSERT_EQ(outcome, FoldOutcome::Folded) << quoted_form(text);
            ASSERT_EQ(folded, fold_case(text)) << quoted_form(text);
        }
    }
}

}
}
