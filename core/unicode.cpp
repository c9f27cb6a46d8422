/*
 * Validates, repairs, decodes and encodes UTF-8, puts text into NFC, lower-cases it in full and
 * builds escaped quoted forms. It uses utf8proc for character properties and ICU for Cased and
 * Case_Ignorable. Validation and lossy decoding share classify_sequence, and both use skip_ascii
 * to leap over ASCII a word at a time. NFC rests on a table with one bit per code point, built
 * once by a function-local static on first use. is_quick_nfc consults that table first, and to_nfc
 * hands utf8proc only the stretches around marked characters, normalizing the whole text if
 * utf8proc reports an error.
 */
#include "unicode.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unicode/uchar.h>
#include <utf8proc.h>

namespace qm {

namespace {

// Length of the well-formed sequence starting at `offset`, or the length of
// the maximal invalid subpart (at least 1) negated. Table 3-7 of the Unicode
// Standard gives the second-byte ranges.
int classify_sequence(std::string_view bytes, size_t offset)
{
    // Bytes are read as unsigned so that comparisons against 0x80 and above hold whatever the
    // signedness of char.
    auto const at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = at(offset);
    if (lead < 0x80)
        return 1;
    int length = 0;
    // Bounds on the second byte only: E0 and F0 raise the low bound, ruling out overlong forms,
    // while ED lowers the high bound against surrogates and F4 lowers it against code points past
    // U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF cannot lead a sequence, so they form a one-byte
        // invalid subpart.
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        size_t position = offset + i;
        // A sequence cut short by the end of input: the i bytes matched so far are the maximal
        // invalid subpart, so E2 82 at the very end gives -2.
        if (position >= bytes.size())
            return -i;
        unsigned char byte = at(position);
        // Only the byte right after the lead takes the narrowed range; every later continuation
        // byte may be 80 to BF.
        unsigned char lo = i == 1 ? low : 0x80;
        unsigned char hi = i == 1 ? high : 0xBF;
        // The bad byte is not counted in the subpart, so callers examine it again as a possible
        // lead: E2 41 gives -1, then 41 is read as ASCII.
        if (byte < lo || byte > hi)
            return -i;
    }
    return length;
}

// The spacing marks that still join the character before them (the
// Other_Grapheme_Extend ones, U+09BE and 27 others): shown escaped like the
// other marks, as they cannot stand alone.
bool is_grapheme_extending_spacing_mark(char32_t c)
{
    // A spacing mark (Mc) whose grapheme boundary class is Extend is one of the marks the existing
    // comment describes.
    auto const* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
    return property->category == UTF8PROC_CATEGORY_MC && property->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

bool prints_as_is(char32_t c)
{
    if (c == ' ')
        return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
        return false;
    case UTF8PROC_CATEGORY_MC:
        // Ordinary spacing marks print; only those that extend a grapheme are escaped.
        return !is_grapheme_extending_spacing_mark(c);
    default:
        return true;
    }
}

// Cased and Case_Ignorable as the Unicode Character Database defines them,
// the two properties the final-sigma rule reads.
bool is_cased(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED);
}

bool is_case_ignorable(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE);
}

// The top bit of each of the eight bytes: a word ANDed with it is zero only when all eight bytes
// are ASCII.
constexpr uint64_t k_high_bits = 0x8080808080808080ULL;

// Steps over ASCII eight bytes at a time; notes are mostly ASCII.
size_t skip_ascii(std::string_view bytes, size_t offset)
{
    while (offset + 8 <= bytes.size()) {
        uint64_t word;
        // memcpy loads the eight bytes whatever their alignment.
        std::memcpy(&word, bytes.data() + offset, 8);
        // A word holding any non-ASCII byte ends the fast loop; the byte loop below then finds
        // that byte's exact position.
        if (word & k_high_bits)
            break;
        offset += 8;
    }
    // Covers the tail shorter than a word and the bytes before the first non-ASCII one; the result
    // is that byte's offset, or the size when none is left.
    while (offset < bytes.size() && static_cast<unsigned char>(bytes[offset]) < 0x80)
        ++offset;
    return offset;
}

bool is_combining_mark(char32_t c)
{
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
        return true;
    default:
        return false;
    }
}

// Normalizes the whole text with utf8proc_map. A negative length is an error, and the input comes
// back unchanged. The unique_ptr frees the buffer utf8proc_map allocated once its bytes are copied
// into the result.
std::string nfc_by_utf8proc(std::string_view text)
{
    utf8proc_uint8_t* mapped = nullptr;
    auto length = utf8proc_map(reinterpret_cast<utf8proc_uint8_t const*>(text.data()),
        static_cast<utf8proc_ssize_t>(text.size()), &mapped,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0)
        return std::string(text);
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(mapped, &std::free);
    return std::string(reinterpret_cast<char const*>(mapped), static_cast<size_t>(length));
}

// One past the last code point, so the table holds 0x110000 / 64 = 17408 words.
constexpr char32_t k_code_point_end = 0x110000;

// One bit per code point: set when NFC might touch text holding it. A text
// none of whose characters is marked is in NFC already: nothing can be
// reordered (every character is a starter), nothing can compose with what
// comes before it (no character is the second half of a composition), and
// every character maps to itself.
class NfcHazards {
public:
    // Visits every code point from U+0080 up; ASCII is never marked, since each caller steps over
    // it with skip_ascii before any lookup.
    NfcHazards()
        : m_bits(k_code_point_end / 64)
    {
        for (char32_t c = 0x80; c < k_code_point_end; ++c) {
            // Surrogates are marked so that is_quick_nfc, which decodes without validating,
            // answers false for them and leaves the judgement to to_nfc.
            if (c >= 0xD800 && c <= 0xDFFF) {
                mark(c);
                continue;
            }
            auto const* property = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
            // A nonzero combining class means NFC may reorder the character.
            if (property->combining_class != 0)
                mark(c);
            // Hangul syllables compose by rule, not by table: a vowel or
            // trailing jamo joins what stands before it.
            if (c >= 0x1100 && c <= 0x11FF)
                mark(c);
            // Only canonical decompositions (decomp_type 0) concern NFC; a decomp_seqindex of
            // UINT16_MAX means the character has no decomposition at all.
            bool canonical = property->decomp_seqindex != UINT16_MAX && property->decomp_type == 0;
            if (canonical)
                examine_decomposition(c);
        }
    }

    [[nodiscard]] bool touches(char32_t c) const { return is_nfc_hazard(m_bits.data(), c); }
    [[nodiscard]] uint64_t const* bits() const { return m_bits.data(); }

private:
    // U+0301 (769) sets bit 1 of word 12, since 769 = 12 * 64 + 1.
    void mark(char32_t c) { m_bits[c / 64] |= uint64_t(1) << (c % 64); }

    // Marks every later part of the decomposition, since each may compose with what precedes it.
    // Marks the character itself when NFC does not return it unchanged on its own, or when its
    // decomposition begins with a non-starter.
    void examine_decomposition(char32_t c)
    {
        utf8proc_int32_t parts[8];
        utf8proc_int32_t boundclass = 0;
        // Asks for the full canonical decomposition; a count that is zero, negative or above the
        // eight slots marks the character without a closer look.
        auto count = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), parts, 8, UTF8PROC_DECOMPOSE, &boundclass);
        if (count <= 0 || count > 8) {
            mark(c);
            return;
        }
        // Every later part may compose with a character before it.
        for (utf8proc_ssize_t i = 1; i < count; ++i)
            mark(static_cast<char32_t>(parts[i]));
        // The character is encoded alone so that utf8proc's own NFC can say whether it survives
        // unchanged.
        std::string alone;
        append_utf8(alone, c);
        if (nfc_by_utf8proc(alone) != alone
            || utf8proc_get_property(parts[0])->combining_class != 0)
            mark(c);
    }

    // Roughly 136 KiB, indexed as in mark.
    std::vector<uint64_t> m_bits;
};

NfcHazards const& nfc_hazards()
{
    // The first call scans all 1.1 million code points; C++ runs this static's initialization
    // once, even with concurrent callers.
    static NfcHazards const hazards;
    return hazards;
}

bool is_regional_indicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

}

bool is_valid_utf8(std::string_view bytes)
{
    // Alternates between skipping an ASCII run and checking one multibyte sequence, stopping at
    // the first negative classification; empty input is valid.
    for (size_t offset = 0; offset < bytes.size();) {
        offset = skip_ascii(bytes, offset);
        if (offset >= bytes.size())
            break;
        int length = classify_sequence(bytes, offset);
        if (length < 0)
            return false;
        offset += static_cast<size_t>(length);
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    // Valid stretches are copied whole; listings decode every note's head.
    std::string out;
    out.reserve(bytes.size());
    size_t copied = 0;
    for (size_t offset = 0; offset < bytes.size();) {
        offset = skip_ascii(bytes, offset);
        if (offset >= bytes.size())
            break;
        int length = classify_sequence(bytes, offset);
        if (length > 0) {
            offset += static_cast<size_t>(length);
            continue;
        }
        // Flushes the valid bytes since the last repair, then writes U+FFFD (EF BF BD) for the
        // whole invalid subpart: "a\xE2\x82b" gives "a", U+FFFD, "b", because classify_sequence
        // returns -2.
        out.append(bytes.substr(copied, offset - copied));
        out.append("\xEF\xBF\xBD");
        offset += static_cast<size_t>(-length);
        copied = offset;
    }
    // The tail after the last repair, which is the entire input when nothing was invalid.
    out.append(bytes.substr(copied));
    return out;
}

std::string to_nfc(std::string_view text)
{
    // Nearly all text is in NFC already, and utf8proc is slow: it only sees
    // the stretches that may change.
    if (is_quick_nfc(text) || !is_valid_utf8(text))
        return std::string(text);
    auto const& hazards = nfc_hazards();
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    // 64 code points to start with; it grows below when utf8proc reports that a stretch needs
    // more.
    std::vector<utf8proc_int32_t> buffer(64);
    size_t copied = 0;
    for (size_t offset = 0;;) {
        offset = skip_ascii(text, offset);
        if (offset >= text.size())
            break;
        size_t at = offset;
        // next_code_point moves offset past the character, so a clear character is left in place
        // and the scan goes on after it.
        if (!hazards.touches(next_code_point(text, offset)))
            continue;
        // NFC never reaches across a character that is a boundary (one the
        // hazard table leaves clear): the stretch runs from the boundary
        // just before this character to the next one after it.
        size_t start = at;
        // Steps back over continuation bytes to the lead byte of the character before the hazard,
        // which it may combine with. The step never goes behind copied, where the last stretch
        // ended. For "e\xCC\x81" with copied at 0, at is 1 and start becomes 0.
        if (start > copied) {
            do
                --start;
            while (start > copied && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
        }
        size_t end = offset;
        // Extends the stretch over consecutive marked characters and stops before the first clear
        // one, which the next round handles.
        while (end < text.size()) {
            size_t next = end;
            if (!hazards.touches(next_code_point(text, next)))
                break;
            end = next;
        }
        auto const* bytes = reinterpret_cast<utf8proc_uint8_t const*>(text.data() + start);
        auto const options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
        auto length = static_cast<utf8proc_ssize_t>(end - start);
        // A count larger than the buffer is the size utf8proc needs, so it decomposes again into a
        // buffer of that size.
        auto count = utf8proc_decompose(bytes, length, buffer.data(), static_cast<utf8proc_ssize_t>(buffer.size()), options);
        if (count > static_cast<utf8proc_ssize_t>(buffer.size())) {
            buffer.resize(static_cast<size_t>(count));
            count = utf8proc_decompose(bytes, length, buffer.data(), count, options);
        }
        if (count >= 0)
            count = utf8proc_normalize_utf32(buffer.data(), count, options);
        // Any negative count is an error code; the whole text then goes through utf8proc_map.
        if (count < 0)
            return nfc_by_utf8proc(text);
        // The unchanged bytes since the last stretch, then this stretch in NFC.
        out.append(text, copied, start - copied);
        for (utf8proc_ssize_t i = 0; i < count; ++i)
            append_utf8(out, static_cast<char32_t>(buffer[static_cast<size_t>(i)]));
        copied = end;
        offset = end;
    }
    out.append(text, copied);
    return out;
}

bool is_quick_nfc(std::string_view text)
{
    // The table is fetched only once a non-ASCII byte appears, so ASCII-only text never builds it.
    uint64_t const* hazards = nullptr;
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    for (size_t offset = 0;;) {
        offset = skip_ascii(text, offset);
        if (offset >= text.size())
            return true;
        if (!hazards)
            hazards = nfc_hazard_bits();
        // Decoded by hand: this runs over every character of every note.
        unsigned char lead = bytes[offset];
        // The length comes from the lead byte alone. A continuation byte or a sequence running
        // past the end is skipped one byte at a time.
        size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (lead < 0xC0 || offset + length > text.size()) {
            ++offset; // not UTF-8: no character to judge
            continue;
        }
        // Keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for four.
        // C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
        char32_t c = lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i)
            c = (c << 6) | (bytes[offset + i] & 0x3F);
        offset += length;
        // Values at or past U+110000, such as from an F5 lead (5 << 18 = 0x140000), lie outside
        // the table and are not looked up.
        if (c < k_code_point_end && is_nfc_hazard(hazards, c))
            return false;
    }
}

uint64_t const* nfc_hazard_bits()
{
    return nfc_hazards().bits();
}

std::u32string code_points(std::string_view text)
{
    // Decoded by hand: the input is valid, and this runs for every search hit.
    std::u32string out;
    out.reserve(text.size());
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
    for (size_t offset = 0; offset < text.size();) {
        unsigned char lead = bytes[offset];
        if (lead < 0x80) {
            out.push_back(lead);
            ++offset;
            continue;
        }
        size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A byte that cannot lead a sequence, or a sequence cut off at the end, gives one U+FFFD
        // and moves on by one byte.
        if (lead < 0xC0 || offset + length > text.size()) {
            out.push_back(0xFFFD);
            ++offset;
            continue;
        }
        char32_t c = lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i)
            c = (c << 6) | (bytes[offset + i] & 0x3F);
        out.push_back(c);
        offset += length;
    }
    return out;
}

bool continues_cluster(std::u32string_view text, size_t index)
{
    if (index >= text.size())
        return false;
    char32_t c = text[index];
    if (is_combining_mark(c) || c == 0x200D)
        return true;
    if (index > 0 && text[index - 1] == 0x200D)
        return true;
    // Skin-tone modifiers U+1F3FB to U+1F3FF and tag characters U+E0020 to U+E007F.
    if ((c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F))
        return true;
    if (!is_regional_indicator(c))
        return false;
    // Counts the regional indicators just before this one; an odd count means this one completes a
    // pair. For three in a row, index 1 sees one before (joins) and index 2 sees two (starts a new
    // flag).
    size_t before = 0;
    while (before < index && is_regional_indicator(text[index - 1 - before]))
        ++before;
    return before % 2 == 1;
}

char32_t next_code_point(std::string_view text, size_t& offset)
{
    utf8proc_int32_t cp = 0;
    auto length = utf8proc_iterate(reinterpret_cast<utf8proc_uint8_t const*>(text.data() + offset),
        static_cast<utf8proc_ssize_t>(text.size() - offset), &cp);
    // utf8proc_iterate returns the bytes it consumed or a negative error; on failure this takes
    // one byte and yields U+FFFD, so every loop over it advances.
    if (length <= 0) {
        ++offset;
        return 0xFFFD;
    }
    offset += static_cast<size_t>(length);
    return static_cast<char32_t>(cp);
}

// Picks one to four bytes by range: U+00E9 becomes 0xC0 | 3 = C3 and then 0x80 | 0x29 = A9.
void append_utf8(std::string& out, char32_t code_point)
{
    char buffer[4];
    size_t length = 0;
    if (code_point < 0x80) {
        buffer[length++] = static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        buffer[length++] = static_cast<char>(0xC0 | (code_point >> 6));
        buffer[length++] = static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        buffer[length++] = static_cast<char>(0xE0 | (code_point >> 12));
        buffer[length++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        buffer[length++] = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        buffer[length++] = static_cast<char>(0xF0 | (code_point >> 18));
        buffer[length++] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        buffer[length++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        buffer[length++] = static_cast<char>(0x80 | (code_point & 0x3F));
    }
    out.append(buffer, length);
}

size_t count_code_points(std::string_view text)
{
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

std::string to_lower_full(std::string_view text)
{
    // The whole text is decoded first because the final-sigma rule looks both behind and ahead.
    std::u32string points;
    points.reserve(text.size());
    for (size_t offset = 0; offset < text.size();)
        points.push_back(next_code_point(text, offset));

    // Sigma is final when, skipping case-ignorable characters, the nearest character before it is
    // cased and no cased character follows. The final Σ of "ΟΔΟΣ" becomes ς, while a lone "Σ"
    // becomes σ, as nothing cased precedes it.
    auto is_final_sigma = [&](size_t index) {
        bool cased_before = false;
        for (size_t i = index; i-- > 0;) {
            if (is_case_ignorable(points[i]))
                continue;
            cased_before = is_cased(points[i]);
            break;
        }
        if (!cased_before)
            return false;
        for (size_t i = index + 1; i < points.size(); ++i) {
            if (is_case_ignorable(points[i]))
                continue;
            return !is_cased(points[i]);
        }
        // Reaching the end with only case-ignorable characters after the sigma counts as no cased
        // character following.
        return true;
    };

    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < points.size(); ++i) {
        char32_t c = points[i];
        // utf8proc_tolower returns a single code point, so the two-code-point lower form of
        // U+0130, "i" with U+0307 (CC 87), is written by hand.
        if (c == 0x0130) {
            out.append("i\xCC\x87");
        } else if (c == 0x03A3) {
            append_utf8(out, is_final_sigma(i) ? 0x03C2 : 0x03C3);
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
        }
    }
    return out;
}

std::string quoted_form(std::string_view input)
{
    // Messages are UTF-8 whatever the caller passed: invalid bytes show as U+FFFD.
    std::string repaired;
    std::string_view text = input;
    // repaired outlives the loop, so text may view it until the function returns.
    if (!is_valid_utf8(input)) {
        repaired = decode_utf8_lossy(input);
        text = repaired;
    }
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (size_t offset = 0; offset < text.size();) {
        // The character's start is kept so that a printable one is copied as its original bytes.
        size_t start = offset;
        char32_t c = next_code_point(text, offset);
        switch (c) {
        case '"': out.append("\\\""); continue;
        case '\\': out.append("\\\\"); continue;
        case '\t': out.append("\\t"); continue;
        case '\n': out.append("\\n"); continue;
        case '\r': out.append("\\r"); continue;
        case 0: out.append("\\0"); continue;
        default: break;
        }
        if (prints_as_is(c)) {
            out.append(text.substr(start, offset - start));
            continue;
        }
        char buffer[16];
        int length = std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
        out.append(buffer, static_cast<size_t>(length));
    }
    out.push_back('"');
    return out;
}

}
