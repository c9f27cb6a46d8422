/*
 * Folds text for search by turning each character into one other character: a 0x500-entry table,
 * built once from fold_by_rule, answers every character below U+0500, and fold_by_rule answers the
 * rest. fold_case_into and fold_note_text walk the bytes the same way. Runs of ASCII are
 * lower-cased eight bytes at a time, and two-byte sequences go through the table. Fullwidth
 * three-byte forms go through the rules, and every other sequence is copied unchanged.
 * fold_note_text also checks each sequence and stops at the first invalid one or the first one
 * flagged by nfc_hazard_bits.
 */
#include "fold.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include <utf8proc.h>

#include "unicode.hpp"
#include "word_bits.hpp"

namespace qm {

namespace {

// Every two-byte character that folding can change lies below U+0500.
constexpr char32_t k_two_byte_table_end = 0x500;

using TwoByteTable = std::array<char16_t, k_two_byte_table_end>;

bool in_cased_block(char32_t c)
{
    return (c >= 0x00C0 && c <= 0x024F) || (c >= 0x0370 && c <= 0x04FF);
}

char32_t fold_by_rule(char32_t c)
{
    // Fixed offsets map one range onto another: U+FF21 becomes 0xFF21 - 0xFF21 + 'a' = 'a', and
    // U+FF15 becomes '5'.
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c - 0xFF21 + 'a';
    if (c >= 0xFF41 && c <= 0xFF5A)
        return c - 0xFF41 + 'a';
    if (c >= 0xFF10 && c <= 0xFF19)
        return c - 0xFF10 + '0';
    if (!in_cased_block(c))
        return c;
    // utf8proc gives the simple mapping; U+0130 is the one character in
    // these blocks whose full lower case is two characters ("i" and U+0307).
    if (c == 0x0130)
        return c;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

TwoByteTable const& two_byte_table()
{
    static TwoByteTable const table = [] {
        TwoByteTable out {};
        for (char32_t c = 0; c < k_two_byte_table_end; ++c)
            out[c] = static_cast<char16_t>(fold_by_rule(c));
        return out;
    }();
    return table;
}

// Lower-cases eight ASCII bytes at once: a byte gets 0x20 added when it is at
// least "A" and not above "Z". No byte is above 0x7F, so no sum carries.
uint64_t lower_ascii_word(uint64_t word)
{
    // Example for 'A' (0x41): 0x41 + 0x3F = 0x80 sets the high bit, and 0x41 + 0x25 = 0x66 leaves
    // it clear. So the byte is marked, and the shifted 0x80 adds 0x20 to give 'a'. 'Z' gives 0x7F
    // in at_least_a and is marked too, while '[' reaches 0x80 in above_z and is not.
    uint64_t at_least_a = word + k_ones * (0x80 - 'A');
    uint64_t above_z = word + k_ones * (0x7F - 'Z');
    uint64_t upper = at_least_a & ~above_z & k_high_bits;
    // An OR can stand for the addition because every upper-case ASCII letter has bit 0x20 clear.
    return word | (upper >> 2);
}

// Copies the ASCII run at `i` lower-cased, eight bytes at a time, up to the
// first word that holds a byte of a longer sequence.
void fold_ascii_words(unsigned char const* in, size_t size, size_t& i, char*& put)
{
    while (i + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        // The word is left unconsumed, so the caller decodes its first non-ASCII byte one at a
        // time and then comes back here.
        if (word & k_high_bits)
            return;
        word = lower_ascii_word(word);
        std::memcpy(put, &word, 8);
        put += 8;
        i += 8;
    }
}

char lower_ascii(unsigned char c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
}

char* put_utf8(char* out, char32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}

// Gives the same result as fold_by_rule for every character; the table is only a faster way to
// look up the low range.
char32_t fold_char(char32_t c)
{
    if (c < k_two_byte_table_end)
        return two_byte_table()[c];
    return fold_by_rule(c);
}

void fold_case_into(std::string_view text, std::string& out)
{
    auto const& table = two_byte_table();
    // A two-byte character may fold to three bytes; nothing grows more.
    out.resize(text.size() + text.size() / 2 + 8);
    // No bound is checked while writing, since the buffer size set just above covers the worst
    // case.
    char* put = out.data();
    auto const* in = reinterpret_cast<unsigned char const*>(text.data());
    size_t const size = text.size();
    size_t i = 0;
    while (i < size) {
        fold_ascii_words(in, size, i, put);
        if (i >= size)
            break;
        unsigned char lead = in[i];
        if (lead < 0x80) {
            *put++ = lower_ascii(lead);
            ++i;
        } else if (lead < 0xE0) {
            // Input must be valid UTF-8: any lead byte from 0x80 up to 0xDF is read as a two-byte
            // lead, and the byte after it is read without a length test.
            char32_t c = (char32_t(lead & 0x1F) << 6) | (in[i + 1] & 0x3F);
            if (c < k_two_byte_table_end) {
                put = put_utf8(put, table[c]);
            } else {
                // A two-byte character at U+0500 or above is never changed by folding, so its
                // bytes are copied as they are.
                put[0] = static_cast<char>(in[i]);
                put[1] = static_cast<char>(in[i + 1]);
                put += 2;
            }
            i += 2;
        } else if (lead < 0xF0) {
            // The fullwidth forms are EF BC 80 to EF BD BF.
            if (lead == 0xEF && (in[i + 1] == 0xBC || in[i + 1] == 0xBD)) {
                // The fullwidth forms are rebuilt from their last two bytes. For EF BD 81, the low
                // bit of 0xBD gives 0x40 and 0x81 & 0x3F gives 1, so the result is U+FF41, which
                // folds to "a".
                char32_t c = 0xFF00 | (char32_t(in[i + 1] & 1) << 6) | (in[i + 2] & 0x3F);
                put = put_utf8(put, fold_by_rule(c));
            } else {
                std::memcpy(put, in + i, 3);
                put += 3;
            }
            i += 3;
        } else {
            // Characters outside the BMP are never folded.
            std::memcpy(put, in + i, 4);
            put += 4;
            i += 4;
        }
    }
    // Trims the slack, so out holds just the bytes that were written.
    out.resize(static_cast<size_t>(put - out.data()));
}

FoldOutcome fold_note_text(std::string_view bytes, std::string& out)
{
    auto const& table = two_byte_table();
    uint64_t const* hazards = nfc_hazard_bits();
    out.resize(bytes.size() + bytes.size() / 2 + 8);
    char* put = out.data();
    auto const* in = reinterpret_cast<unsigned char const*>(bytes.data());
    size_t const size = bytes.size();
    auto continues = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    size_t i = 0;
    while (i < size) {
        fold_ascii_words(in, size, i, put);
        if (i >= size)
            break;
        // The byte ranges of well-formed sequences are those of Table 3-7 of
        // the Unicode Standard, as in is_valid_utf8.
        unsigned char lead = in[i];
        if (lead < 0x80) {
            *put++ = lower_ascii(lead);
            ++i;
        } else if (lead < 0xC2) {
            return FoldOutcome::NotUtf8;
        } else if (lead < 0xE0) {
            if (i + 1 >= size || !continues(in[i + 1]))
                return FoldOutcome::NotUtf8;
            char32_t c = (char32_t(lead & 0x1F) << 6) | (in[i + 1] & 0x3F);
            // The hazard test runs before anything of this character is written, so out only ever
            // holds an earlier folded prefix.
            if (is_nfc_hazard(hazards, c))
                return FoldOutcome::MayNotBeNfc;
            if (c < k_two_byte_table_end) {
                put = put_utf8(put, table[c]);
            } else {
                std::memcpy(put, in + i, 2);
                put += 2;
            }
            i += 2;
        } else if (lead < 0xF0) {
            // This catches a sequence cut short by the end of the text, with fewer than three
            // bytes left.
            if (i + 2 >= size)
                return FoldOutcome::NotUtf8;
            // After E0 the second byte must be at least A0, which rules out overlong forms. After
            // ED it must be at most 9F, which keeps out the surrogates U+D800 to U+DFFF.
            unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            if (in[i + 1] < low || in[i + 1] > high || !continues(in[i + 2]))
                return FoldOutcome::NotUtf8;
            char32_t c = (char32_t(lead & 0x0F) << 12) | (char32_t(in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F);
            if (is_nfc_hazard(hazards, c))
                return FoldOutcome::MayNotBeNfc;
            if (lead == 0xEF && (in[i + 1] == 0xBC || in[i + 1] == 0xBD)) {
                put = put_utf8(put, fold_by_rule(c));
            } else {
                std::memcpy(put, in + i, 3);
                put += 3;
            }
            i += 3;
        } else {
            // A lead above F4 would give a code point past U+10FFFF.
            if (lead > 0xF4 || i + 3 >= size)
                return FoldOutcome::NotUtf8;
            // After F0 the second byte must be at least 90, which rules out overlong forms. After
            // F4 it must be at most 8F, which caps the code point at U+10FFFF.
            unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            if (in[i + 1] < low || in[i + 1] > high || !continues(in[i + 2]) || !continues(in[i + 3]))
                return FoldOutcome::NotUtf8;
            char32_t c = (char32_t(lead & 0x07) << 18) | (char32_t(in[i + 1] & 0x3F) << 12)
                | (char32_t(in[i + 2] & 0x3F) << 6) | (in[i + 3] & 0x3F);
            if (is_nfc_hazard(hazards, c))
                return FoldOutcome::MayNotBeNfc;
            // Valid four-byte characters that are not hazards are copied unchanged, as in
            // fold_case_into.
            std::memcpy(put, in + i, 4);
            put += 4;
            i += 4;
        }
    }
    out.resize(static_cast<size_t>(put - out.data()));
    // Folded is returned only after every byte has been checked and written.
    return FoldOutcome::Folded;
}

std::string fold_case(std::string_view text)
{
    std::string out;
    fold_case_into(text, out);
    return out;
}

}
