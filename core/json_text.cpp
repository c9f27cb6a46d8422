#include "json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "word_bits.hpp"

namespace qm {

namespace {

bool needs_escape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// Whether any of eight bytes needs an escape: below 0x20, '"' or '\'. Each
// test is exact for the word as a whole, so a word without such a byte is
// copied as it is.
bool word_needs_escape(uint64_t word)
{
    auto has_zero = [](uint64_t v) { return (v - k_ones) & ~v & k_high_bits; };
    uint64_t below_space = (word - k_ones * 0x20) & ~word & k_high_bits;
    return below_space | has_zero(word ^ (k_ones * '"')) | has_zero(word ^ (k_ones * '\\'));
}

// The offset of the first byte at or after `from` that needs an escape.
size_t next_escape(std::string_view text, size_t from)
{
    size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word_needs_escape(word))
            break;
    }
    while (i < text.size() && !needs_escape(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

}

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char k_hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t run = 0; // start of the bytes not yet copied
    for (size_t i = next_escape(text, 0); i < text.size(); i = next_escape(text, i + 1)) {
        auto c = static_cast<unsigned char>(text[i]);
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: {
            char escaped[] = { '\\', 'u', '0', '0', k_hex[c >> 4], k_hex[c & 0xF] };
            out.append(escaped, sizeof escaped);
        }
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

void append_json_number(std::string& out, uint64_t value)
{
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void AsciiJson::put_unit(uint32_t unit)
{
    static constexpr char k_hex[] = "0123456789abcdef";
    char escaped[] = { '\\', 'u', k_hex[(unit >> 12) & 0xF], k_hex[(unit >> 8) & 0xF], k_hex[(unit >> 4) & 0xF], k_hex[unit & 0xF] };
    m_out.append(escaped, sizeof escaped);
}

size_t AsciiJson::put_character(std::string_view bytes)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    size_t length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    uint32_t code = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
    for (size_t i = 1; i < length; ++i) {
        if (i == bytes.size())
            return 0;
        if ((byte(i) & 0xC0) != 0x80) {
            length = 0;
            break;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    bool valid = length != 0 && !(length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
        && !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
    if (!valid) {
        put_unit(0xFFFD);
        return 1;
    }
    if (code >= 0x10000) {
        put_unit(0xD800 + ((code - 0x10000) >> 10));
        put_unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        put_unit(code);
    }
    return length;
}

void AsciiJson::append(std::string_view piece)
{
    size_t i = 0;
    if (m_carried > 0) {
        // The carried start of a character, completed from this piece.
        char joined[4];
        std::memcpy(joined, m_carry, m_carried);
        size_t taken = std::min(piece.size(), sizeof joined - m_carried);
        std::memcpy(joined + m_carried, piece.data(), taken);
        size_t used = put_character({ joined, m_carried + taken });
        if (used == 0) {
            std::memcpy(m_carry + m_carried, piece.data(), taken);
            m_carried += taken;
            return;
        }
        // A lead byte that was not followed as it must be took only itself;
        // what it had carried are stray continuation bytes.
        for (size_t stray = used; stray < m_carried; ++stray)
            put_unit(0xFFFD);
        i = used > m_carried ? used - m_carried : 0;
        m_carried = 0;
    }
    while (i < piece.size()) {
        size_t run = i;
        while (i < piece.size() && static_cast<unsigned char>(piece[i]) < 0x80)
            ++i;
        m_out.append(piece.substr(run, i - run));
        if (i == piece.size())
            break;
        size_t used = put_character(piece.substr(i));
        if (used == 0) {
            m_carried = piece.size() - i;
            std::memcpy(m_carry, piece.data() + i, m_carried);
            return;
        }
        i += used;
    }
}

void AsciiJson::finish()
{
    if (m_carried > 0)
        put_unit(0xFFFD);
    m_carried = 0;
}

}
