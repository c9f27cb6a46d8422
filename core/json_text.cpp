#include "json_text.hpp"

#include <charconv>
#include <cstring>

namespace qm {

namespace {

bool needs_escape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

constexpr uint64_t k_ones = 0x0101010101010101ULL;
constexpr uint64_t k_high_bits = 0x8080808080808080ULL;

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

}
