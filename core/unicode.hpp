#pragma once

// Unicode helpers over utf8proc: validation, lossy decoding, NFC, full
// lower-casing and the quoted form that messages use for paths and names.

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// Strict UTF-8: no overlongs, no surrogates, nothing past U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal invalid subsequence by one U+FFFD (Unicode's
// recommended practice), so a character cut short at a buffer end becomes one U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

// NFC of valid UTF-8. Embedded NULs are kept (utf8proc_NFC would stop at the
// first one). Invalid input is returned unchanged.
[[nodiscard]] std::string to_nfc(std::string_view text);

// A cheap, conservative test on valid UTF-8: true means the text is already
// in NFC. It holds when no character could be reordered, recomposed or
// replaced by NFC; false only means utf8proc must decide. Almost every text
// people write passes, and utf8proc's NFC runs at a few dozen MB/s.
[[nodiscard]] bool is_quick_nfc(std::string_view text);

// The table behind is_quick_nfc, one bit per code point below U+110000 (bit
// c % 64 of word c / 64), set for a character NFC might change or join to
// what stands before it. For loops that decode characters themselves.
[[nodiscard]] uint64_t const* nfc_hazard_bits();

[[nodiscard]] inline bool is_nfc_hazard(uint64_t const* bits, char32_t c)
{
    return (bits[c / 64] >> (c % 64)) & 1;
}

// Full lower-case mapping: per code point, plus U+0130 to "i" U+0307 and the
// final-sigma rule. Used for clash keys and search folding.
[[nodiscard]] std::string to_lower_full(std::string_view text);

// The text between double quotes with backslash escapes: \" \\ \t \n \r \0,
// and \u{hex} for characters that do not print.
[[nodiscard]] std::string quoted_form(std::string_view text);

// Decodes one code point of valid UTF-8 at `offset`, advancing it.
[[nodiscard]] char32_t next_code_point(std::string_view text, size_t& offset);

void append_utf8(std::string& out, char32_t code_point);

// The code points of valid UTF-8.
[[nodiscard]] std::u32string code_points(std::string_view text);

// Whether the character at `index` belongs to the same user-perceived
// character as the one before it: a combining mark (Mn, Mc, Me), a zero width
// joiner or whatever follows one, a skin-tone modifier, a tag character, or
// the second regional indicator of a flag. Past the end: false.
[[nodiscard]] bool continues_cluster(std::u32string_view text, size_t index);

// A C0 or C1 control character (general category Cc).
[[nodiscard]] constexpr bool is_control_character(char32_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Counts Unicode scalar values in valid UTF-8.
[[nodiscard]] size_t count_code_points(std::string_view text);

}
