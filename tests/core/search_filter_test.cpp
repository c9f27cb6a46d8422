/*
 * Checks TermFilter, which answers Present, Absent or Unknown for an already folded term on raw
 * text, against the slow reference in truly_holds. The first test sweeps every character above
 * ASCII, the second compares the two on random texts, and the third pins the answers for a few
 * plain texts. Only Absent and Present are checked against the reference; Unknown commits to
 * nothing and is never wrong.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fold.hpp"
#include "search_filter.hpp"
#include "unicode.hpp"

namespace qm {
namespace {

// The reference answer: the text is composed to NFC, case-folded, then searched byte by byte;
// `term` must already be folded, as the caller at 539 does.
bool truly_holds(std::string_view text, std::string_view term)
{
    return fold_case(to_nfc(text)).find(term) != std::string::npos;
}

// Every character that NFC and folding turn into ASCII must be one the
// filter knows as a source of that ASCII: otherwise it would rule out notes
// that match.
TEST(TermFilter, KnowsEveryCharacterThatBecomesAscii)
{
    // Each code point from 0x80 up to 0x10FFFF is encoded alone, so this checks characters one at
    // a time, not in context.
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values and have no UTF-8 form, so they are skipped.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string text;
        append_utf8(text, c);
        std::string folded = fold_case(to_nfc(text));
        for (char byte : folded) {
            // Only the ASCII bytes a character folds into are checked; its non-ASCII output is
            // left to the random test.
            if (static_cast<unsigned char>(byte) >= 0x80)
                continue;
            std::string term(1, byte);
            ASSERT_NE(TermFilter(term).presence(text), Presence::Absent) << std::hex << static_cast<uint32_t>(c);
            // The same check with the character after another ASCII byte, so a match in the middle
            // of a text is covered, not only one at its start.
            ASSERT_NE(TermFilter("x" + term).presence("x" + text), Presence::Absent) << std::hex << static_cast<uint32_t>(c);
        }
    }
}

// Random texts built from what trips a byte-level look: letter case,
// fullwidth forms, the Kelvin sign, combining marks after ASCII letters,
// decomposed and composed accents. "Absent" must never hide a match, and
// "Present" must always be one.
TEST(TermFilter, NeverContradictsTheFoldedText)
{
    std::vector<std::string> const pieces = {
        "the", "THE", "Tha", "river", "stone", "caf", "cafe", "CAF\xC3\x89", "cafe\xCC\x81", "e\xCC\x81", "\xCC\x81",
        "\xEF\xBD\x94\xEF\xBD\x88\xEF\xBD\x85", "\xEF\xBC\xB4", "\xEF\xBC\x91", "1", "\xE2\x84\xAA", "k", "K", "\xCD\xBE", ";",
        "\xE1\xBF\xAF", "`", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xEF\xBC\x8C", " ", "\n", "a\xCC\xA3", "\xC3\xA0\xCC\x96", "ok",
    };
    std::vector<std::string> const terms = {
        "the", "th", "he", "e", "t", "k", "ok", ";", "`", "1", "caf", "cafe", "caf\xC3\xA9", "\xC3\xA9", "river stone",
        "stone", "\xE6\x9D\xB1\xE4\xBA\xAC", "e\xCC\x81", "a", "a\xCC\x96", "theriver",
    };
    // A fixed seed makes every run try the same 20000 texts, so a failure replays.
    std::mt19937_64 random(28);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // From zero to seven pieces, so the empty text is tried as well.
        for (size_t n = random() % 8; n > 0; --n)
            text += pieces[random() % pieces.size()];
        for (auto const& term : terms) {
            auto folded_term = fold_case(to_nfc(term));
            bool holds = truly_holds(text, folded_term);
            auto presence = TermFilter(folded_term).presence(text);
            if (presence == Presence::Absent) {
                ASSERT_FALSE(holds) << quoted_form(text) << " " << quoted_form(folded_term);
            }
            if (presence == Presence::Present) {
                ASSERT_TRUE(holds) << quoted_form(text) << " " << quoted_form(folded_term);
            }
        }
    }
}

TEST(TermFilter, SettlesPlainTextFromItsBytes)
{
    struct Case {
        std::string term;
        std::string text;
        Presence expected;
    };
    // A plain ASCII term is found in any letter case (Present), and a bare prefix such as
    // "zephyrin" is Absent; a hit followed at once by non-ASCII bytes is Unknown, while a later
    // hit with nothing after it settles the same text as Present.
    Case const cases[] = {
        { "zephyrine", "A ZEPHYRINE breeze", Presence::Present },
        { "zephyrine", "nothing to see", Presence::Absent },
        { "zephyrine", "zephyrin", Presence::Absent },
        { "zephyrine", "zephyrine\xCC\x81 then zephyrine.", Presence::Present },
        { "zephyrine", "zephyrine\xCC\x81", Presence::Unknown },
        { "zephyrine", "\xEF\xBD\x9A" "ephyrine", Presence::Unknown },
        { "caf\xC3\xA9", "no such word", Presence::Absent },
        { "caf\xC3\xA9", "un CAFE", Presence::Unknown },
        { "\xE6\x9D\xB1\xE4\xBA\xAC", "anything", Presence::Unknown },
    };
    for (auto const& c : cases)
        EXPECT_EQ(TermFilter(c.term).presence(c.text), c.expected) << quoted_form(c.text) << " " << quoted_form(c.term);
}

}
}
