/*
 * Decides from a note's stored bytes whether a folded search term can be in it, so most notes need
 * no normalising or folding. The constructor keeps the term's longest ASCII stretch, the rarest
 * byte in it by an English letter-frequency score, and which fullwidth, Kelvin, semicolon and
 * grave forms fold into that stretch. presence jumps between copies of the rare byte in either
 * case with memchr and compares the stretch around each one case-blind. Only when no copy matches
 * does it ask holds_other_sources whether a non-ASCII source of the stretch is in the text.
 */
#include "search_filter.hpp"

#include <cstring>

namespace qm {

namespace {

bool is_ascii(unsigned char c)
{
    return c < 0x80;
}

// Changes case for ASCII letters only; every other byte, UTF-8 lead and continuation bytes
// included, passes through unchanged.
char upper_of(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower_of(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How often a byte turns up in notes, both letter cases together, roughly
// per mille of English prose; the scan looks for the rarest byte of a term.
int frequency(char c)
{
    static constexpr std::string_view k_letters = "etaoinshrdlcumwfgypbvkjxqz";
    static constexpr int k_letter_frequency[] = { 127, 91, 82, 75, 70, 67, 63, 61, 60, 43, 40, 28, 28, 24, 24, 22, 20, 20, 19, 15, 10, 8, 2, 2, 1, 1 };
    if (c == ' ')
        return 180;
    if (auto at = k_letters.find(c); at != std::string_view::npos)
        return k_letter_frequency[at];
    if (c >= '0' && c <= '9')
        return 5;
    if (c == '.' || c == ',' || c == '\n')
        return 15;
    return 3;
}

// Lowers each of `folded.size()` bytes from `bytes` and compares; the caller has already checked
// that this many bytes lie inside the text.
bool equals_folded(char const* bytes, std::string_view folded)
{
    for (size_t i = 0; i < folded.size(); ++i) {
        if (lower_of(bytes[i]) != folded[i])
            return false;
    }
    return true;
}

// `last` must lie from 0x80 to 0xBF so that the shift stays from 0 to 63; block 0 holds the EF BC
// forms and block 1 the EF BD forms.
void set_bit(std::array<uint64_t, 2>& bits, int block, unsigned char last)
{
    bits[static_cast<size_t>(block)] |= uint64_t(1) << (last - 0x80);
}

}

TermFilter::TermFilter(std::string_view term)
{
    // The longest stretch of ASCII; its bytes are whole characters.
    for (size_t start = 0; start < term.size();) {
        size_t end = start;
        while (end < term.size() && is_ascii(static_cast<unsigned char>(term[end])))
            ++end;
        if (end - start > m_run.size())
            m_run = term.substr(start, end - start);
        start = end + 1;
    }
    // A term with no ASCII at all leaves the stretch empty, and presence can then only answer
    // Unknown.
    m_whole = !m_run.empty() && m_run.size() == term.size();
    // The first of the lowest-scoring bytes wins: for "the" the scores are 91, 61 and 127, so
    // m_rare_at is 1 and 'h' is searched for.
    for (size_t i = 0; i < m_run.size(); ++i) {
        if (frequency(m_run[i]) < frequency(m_run[m_rare_at]))
            m_rare_at = i;
    }
    if (!m_run.empty()) {
        m_rare_lower = m_run[m_rare_at];
        m_rare_upper = upper_of(m_rare_lower);
    }

    // Both the uppercase and the lowercase fullwidth form of a letter fold to the same stretch
    // byte, so a 'c' sets bit 0x23 in block 0 and bit 3 in block 1.
    for (char c : m_run) {
        // U+FF21..U+FF3A are EF BC A1..BA, U+FF41..U+FF5A are EF BD 81..9A,
        // U+FF10..U+FF19 are EF BC 90..99.
        if (c >= 'a' && c <= 'z') {
            set_bit(m_fullwidth, 0, static_cast<unsigned char>(0xA1 + (c - 'a')));
            set_bit(m_fullwidth, 1, static_cast<unsigned char>(0x81 + (c - 'a')));
        } else if (c >= '0' && c <= '9') {
            set_bit(m_fullwidth, 0, static_cast<unsigned char>(0x90 + (c - '0')));
        }
        m_kelvin = m_kelvin || c == 'k';
        m_semicolon = m_semicolon || c == ';';
        m_grave = m_grave || c == '`';
    }
}

Presence TermFilter::presence(std::string_view text) const
{
    if (m_run.empty())
        return Presence::Unknown;
    char const* data = text.data();
    size_t const size = text.size();
    size_t const length = m_run.size();
    // Searches from `from` to the end of the text and gives null when the byte is not there.
    auto next = [&](char byte, char const* from) -> char const* {
        size_t left = static_cast<size_t>(data + size - from);
        return static_cast<char const*>(std::memchr(from, byte, left));
    };

    // Every place where the stretch stands in ASCII, in either letter case,
    // found from its rarest byte.
    bool undone = false;
    char const* lower = next(m_rare_lower, data);
    char const* upper = m_rare_upper != m_rare_lower ? next(m_rare_upper, data) : nullptr;
    // Merges the two memchr streams so candidates come in text order; each step advances only the
    // stream it took from.
    while (lower || upper) {
        char const* at = !upper || (lower && lower < upper) ? lower : upper;
        if (at == lower)
            lower = next(m_rare_lower, at + 1);
        else
            upper = next(m_rare_upper, at + 1);
        size_t offset = static_cast<size_t>(at - data);
        // The stretch must fit around the rare byte: with m_rare_at 1 and length 3, a rare byte at
        // offset 0 or at the last offset cannot be part of it.
        if (offset < m_rare_at || offset - m_rare_at + length > size)
            continue;
        size_t start = offset - m_rare_at;
        if (!equals_folded(data + start, m_run))
            continue;
        // A match for part of a longer term proves nothing about the rest. Finding no copy of the
        // part anywhere can still lead to Absent.
        if (!m_whole)
            return Presence::Unknown;
        // Only a combining mark right after it can join its last letter
        // into another character; an ASCII byte or the end cannot.
        size_t after = start + length;
        if (after == size || is_ascii(static_cast<unsigned char>(data[after])))
            return Presence::Present;
        // A non-ASCII byte after the match may be a combining mark, so this match settles nothing,
        // but a later match still may.
        undone = true;
    }
    // No case-blind copy of the stretch was found, so the folded text could hold it only through
    // one of the non-ASCII sources.
    if (undone || holds_other_sources(text))
        return Presence::Unknown;
    return Presence::Absent;
}

bool TermFilter::holds_other_sources(std::string_view text) const
{
    if (m_fullwidth[0] || m_fullwidth[1]) {
        char const* end = text.data() + text.size();
        // Each EF byte may start a three-byte fullwidth form; the second and third bytes are
        // checked before the bitmask is read.
        for (auto const* at = static_cast<char const*>(std::memchr(text.data(), 0xEF, text.size())); at;
             at = static_cast<char const*>(std::memchr(at + 1, 0xEF, static_cast<size_t>(end - at - 1)))) {
            if (end - at < 3)
                break;
            auto second = static_cast<unsigned char>(at[1]);
            auto last = static_cast<unsigned char>(at[2]);
            if ((second != 0xBC && second != 0xBD) || last < 0x80 || last > 0xBF)
                continue;
            if (m_fullwidth[second - 0xBC] & (uint64_t(1) << (last - 0x80)))
                return true;
        }
    }
    auto holds = [&](std::string_view bytes) { return text.find(bytes) != std::string_view::npos; };
    // Each of the three characters is looked for as its whole UTF-8 sequence, and only when the
    // stretch holds the byte it turns into.
    return (m_kelvin && holds("\xE2\x84\xAA")) || (m_semicolon && holds("\xCD\xBE")) || (m_grave && holds("\xE1\xBF\xAF"));
}

}
