#include <gtest/gtest.h>

#include "unicode.hpp"

namespace qm {
namespace {

TEST(Unicode, ValidatesStrictly)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    Case const cases[] = {
        { "", true },
        { "abc", true },
        { "Caf\xC3\xA9", true },
        { "\xF0\x9D\x92\x9C", true },    // U+1D49C
        { "\xC0\xAF", false },           // overlong
        { "\xED\xA0\x80", false },       // surrogate
        { "\xF4\x90\x80\x80", false },   // past U+10FFFF
        { "\xE3\x81", false },           // cut short
        { std::string("a\0b", 3), true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << quoted_form(c.bytes);
}

TEST(Unicode, LossyDecodingUsesOneReplacementPerMaximalSubpart)
{
    EXPECT_EQ(decode_utf8_lossy("a\xE3\x81"), "a\xEF\xBF\xBD");
    // F0 80 is not a valid start of a subpart: each byte is replaced.
    EXPECT_EQ(decode_utf8_lossy("\xF0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decode_utf8_lossy("\xE1\x80\x41"), "\xEF\xBF\xBD" "A");
    EXPECT_EQ(decode_utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Unicode, NfcComposesAndKeepsNuls)
{
    EXPECT_EQ(to_nfc("Cafe\xCC\x81.md"), "Caf\xC3\xA9.md");
    EXPECT_EQ(to_nfc(std::string("e\xCC\x81\0x", 5)), std::string("\xC3\xA9\0x", 4));
    EXPECT_EQ(to_nfc("plain"), "plain");
}

TEST(Unicode, FullLowerCase)
{
    EXPECT_EQ(to_lower_full("ABC \xC3\x89"), "abc \xC3\xA9");
    EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");                          // U+0130
    EXPECT_EQ(to_lower_full("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");           // final sigma
    EXPECT_EQ(to_lower_full("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");           // not final
}

TEST(Unicode, QuotedForm)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    Case const cases[] = {
        { "a.md", R"("a.md")" },
        { "a\\b.md", R"("a\\b.md")" },
        { "say \"hi\" it's", R"("say \"hi\" it's")" },
        { std::string("t\tn\nr\r\0", 7), R"("t\tn\nr\r\0")" },
        { "e\xCC\x81", R"("e\u{301}")" },                     // combining mark
        { "\xE2\x80\x8B", R"("\u{200b}")" },                  // format character
        { "a\xC2\xA0" "b", R"("a\u{a0}b")" },                  // separator other than space
        { "\x7F", R"("\u{7f}")" },
        { "\xE6\x97\xA5\xE6\x9C\xAC", "\"\xE6\x97\xA5\xE6\x9C\xAC\"" },
        { "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD", "\"\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD\"" }, // skin tone stays
        { "\xE0\xA6\x95\xE0\xA6\xBE", "\"\xE0\xA6\x95\\u{9be}\"" },                 // grapheme-extending Mc
        { "a\xFF", "\"a\xEF\xBF\xBD\"" },                                            // never invalid UTF-8 out
    };
    for (auto const& c : cases)
        EXPECT_EQ(quoted_form(c.text), c.expected);
}

}
}
