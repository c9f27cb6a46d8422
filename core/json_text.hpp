#pragma once

// JSON written straight to text, for answers too large to build as a tree of
// values first. The bytes are exactly those of a value dumped compactly
// (nlohmann's dump() with ensure_ascii off), so a reader cannot tell which
// way an answer was made.

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// `text` (valid UTF-8) as a quoted JSON string: '"' and '\' escaped, \b \f
// \n \r \t by name, other control characters as \u00xx; all else as it is.
void append_json_string(std::string& out, std::string_view text);

void append_json_number(std::string& out, uint64_t value);

// JSON text rewritten with every character past ASCII as a \u escape (a
// surrogate pair past U+FFFF): the same values, each character one byte. A
// reader that keeps a string of Latin-1 in one byte a character and any
// other in two (a JavaScript engine) then holds a large answer at its size,
// not twice it. The text's characters past ASCII must all sit inside
// strings, as compact JSON's do. A byte that is not part of a UTF-8 character
// becomes U+FFFD, as does a character the text ends inside.
class AsciiJson {
public:
    explicit AsciiJson(std::string& out)
        : m_out(out)
    {
    }
    // The next piece of the text; a character may be split between pieces.
    void append(std::string_view piece);
    // After the last piece: a character left unfinished becomes U+FFFD.
    void finish();

private:
    // Writes the character at the start of `bytes` and answers how many bytes
    // it took, or 0 when `bytes` ends inside it.
    size_t put_character(std::string_view bytes);
    void put_unit(uint32_t unit);

    std::string& m_out;
    char m_carry[4] {};
    size_t m_carried = 0;
};

}
