#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <utf8proc.h>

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
        // The same faults behind the eight-byte ASCII stride.
        { "abcdefgh\xC0\xAF", false },
        { "abcdefghij\xE3\x81", false },
        { "abcdefgh\xED\xA0\x80" "abcdefgh", false },
        { "abcdefgh" "Caf\xC3\xA9" "abcdefgh" "\xF0\x9D\x92\x9C", true },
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

std::string nfc_by_utf8proc(std::string const& text)
{
    utf8proc_uint8_t* mapped = nullptr;
    auto length = utf8proc_map(reinterpret_cast<utf8proc_uint8_t const*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
        &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(mapped, &std::free);
    return length < 0 ? text : std::string(reinterpret_cast<char const*>(mapped), static_cast<size_t>(length));
}

// The quick test may say "not sure" too often, never "NFC" wrongly: every
// character it passes is its own NFC, and stays so after any starter that
// begins a composition.
TEST(Unicode, QuickNfcTestNeverPassesWhatNfcWouldChange)
{
    std::string const befores[] = { "e", "A", "\xC3\xA9", "\xEA\xB0\x80" /* U+AC00 */, "\xE3\x81\x8B" /* U+304B */,
        "\xE0\xAC\x87" /* U+0B47 */, "\xE0\xA7\x87" /* U+09C7 */, "\xCE\xB1" /* alpha */ };
    size_t passed = 0;
    for (char32_t c = 0x80; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string alone;
        append_utf8(alone, c);
        if (!is_quick_nfc(alone))
            continue;
        ++passed;
        ASSERT_EQ(nfc_by_utf8proc(alone), alone) << std::hex << unsigned(c);
        if (c > 0xFFFF)
            continue;
        for (auto const& before : befores) {
            if (!is_quick_nfc(before + alone))
                continue;
            ASSERT_EQ(nfc_by_utf8proc(before + alone), before + alone) << std::hex << unsigned(c);
        }
    }
    EXPECT_GT(passed, 1'000'000u);
    EXPECT_FALSE(is_quick_nfc("e\xCC\x81"));       // combining mark
    EXPECT_FALSE(is_quick_nfc("\xE1\x84\x80\xE1\x85\xA1")); // conjoining jamo
    EXPECT_FALSE(is_quick_nfc("\xE2\x84\xAB"));    // U+212B, a singleton
    EXPECT_TRUE(is_quick_nfc("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"));
    EXPECT_EQ(to_nfc("\xE2\x84\xAB"), "\xC3\x85");
}

// to_nfc hands utf8proc only the stretches around characters that may
// change; the result must be utf8proc's for the whole text.
TEST(Unicode, NfcOfStretchesEqualsNfcOfTheWhole)
{
    std::string const pieces[] = { "a", "e", "\xC3\xA9", "\xCC\x81" /* U+0301 */, "\xCC\xA3" /* U+0323 */,
        "\xE1\x84\x80" /* L jamo */, "\xE1\x85\xA1" /* V jamo */, "\xE1\x86\xA8" /* T jamo */, "\xEA\xB0\x80" /* LV */,
        "\xE0\xAD\x87" /* U+0B47 */, "\xE0\xAC\xBE" /* U+0B3E */, "\xE2\x84\xAB" /* U+212B */, "\xE6\x97\xA5", " ",
        "\xCD\x84" /* U+0344 */, "\xE3\x81\x8B" /* U+304B */, "\xE3\x82\x99" /* U+3099 */, "\xF0\x9D\x85\x9E" /* U+1D15E */,
        std::string("\0", 1) };
    uint64_t state = 42;
    auto next = [&] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (uint64_t n = next() % 14; n > 0; --n)
            text += pieces[next() % std::size(pieces)];
        ASSERT_EQ(to_nfc(text), nfc_by_utf8proc(text)) << quoted_form(text);
    }
}

TEST(Unicode, ContinuesCluster)
{
    struct Case {
        std::u32string text;
        size_t index;
        bool continues;
    };
    Case const cases[] = {
        { U"e\u0301", 1, true },           // Mn
        { U"\u0915\u093E", 1, true },      // Mc
        { U"a\u20DD", 1, true },           // Me
        { U"ab", 1, false },
        { U"a", 1, false },                // past the end
        { U"\U0001F469\u200D\U0001F4BB", 1, true }, // the joiner
        { U"\U0001F469\u200D\U0001F4BB", 2, true }, // what follows it
        { U"\U0001F44B\U0001F3FD", 1, true },       // skin tone
        { U"\U0001F3F4\U000E0067\U000E007F", 2, true }, // tags
        { U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1, true },  // second of a flag
        { U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2, false }, // first of the next
        { U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 3, true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(continues_cluster(c.text, c.index), c.continues) << c.index << " " << unsigned(c.text[0]);
}

TEST(Unicode, FullLowerCase)
{
    EXPECT_EQ(to_lower_full("ABC \xC3\x89"), "abc \xC3\xA9");
    EXPECT_EQ(to_lower_full("\xC4\xB0"), "i\xCC\x87");                          // U+0130
    EXPECT_EQ(to_lower_full("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");           // final sigma
    EXPECT_EQ(to_lower_full("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");           // not final
}

// ICU's full lower case in the root locale, the reference the pages' JavaScript follows too.
std::string icu_lower(std::string const& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::u16string wide(text.size() + 1, u'\0');
    int32_t length = 0;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &length, text.data(), static_cast<int32_t>(text.size()), &status);
    std::u16string lower(static_cast<size_t>(length) * 3 + 1, u'\0');
    int32_t lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), length, "", &status);
    std::string out(static_cast<size_t>(lower_length) * 3 + 1, '\0');
    int32_t out_length = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, lower.data(), lower_length, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<size_t>(out_length));
    return out;
}

TEST(Unicode, FullLowerCaseAgreesWithIcuOnEveryCodePoint)
{
    // Each code point alone, and around a capital sigma: after "ΑΣ" and before
    // "Β" it decides by whether it is case-ignorable, before "Σ" by whether it
    // is cased, so both properties of the final-sigma rule are checked too.
    std::string const alpha_sigma = "\xCE\x91\xCE\xA3", beta = "\xCE\x92", sigma = "\xCE\xA3";
    int differences = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string one;
        append_utf8(one, c);
        for (std::string const& text : { one, alpha_sigma + one + beta, one + sigma }) {
            std::string expected = icu_lower(text);
            if (to_lower_full(text) != expected && ++differences <= 10)
                ADD_FAILURE() << "U+" << std::hex << std::uppercase << unsigned(c) << " in " << quoted_form(text)
                              << ": " << quoted_form(to_lower_full(text)) << ", ICU " << quoted_form(expected);
        }
    }
    EXPECT_EQ(differences, 0);
    // U+0387 GREEK ANO TELEIA is case-ignorable: the sigma before it is not final.
    EXPECT_EQ(to_lower_full("\xCE\x91\xCE\xA3\xCE\x87\xCE\x92"), "\xCE\xB1\xCF\x83\xCE\x87\xCE\xB2");
}

TEST(Unicode, QuotedFormEscapesExactlyTheGraphemeExtendingSpacingMarks)
{
    // Spacing marks print as they are unless they extend the cluster before them.
    int escaped = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (u_charType(static_cast<UChar32>(c)) != U_COMBINING_SPACING_MARK)
            continue;
        std::string one;
        append_utf8(one, c);
        bool escapes = quoted_form(one).find("\\u{") != std::string::npos;
        EXPECT_EQ(escapes, static_cast<bool>(u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)))
            << "U+" << std::hex << unsigned(c);
        escaped += escapes;
    }
    EXPECT_EQ(escaped, 28);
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
