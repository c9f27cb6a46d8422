#pragma once

// A quick look at a note's bytes as they are stored that rules a search term
// out before the note is checked, normalised and folded, and often rules it
// in. It rests on two facts about the matching: only a handful of non-ASCII
// characters become ASCII through NFC and folding (the fullwidth letters and
// digits, and the three characters whose NFC is "K", ";" and "`"), and NFC
// never joins two characters into ASCII nor takes one out from between two
// ASCII characters. So a stretch of ASCII in the folded text was, in the
// stored bytes, either that stretch in some letter case or a text holding one
// of those few characters.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

enum class Presence {
    Absent,  // the folded NFC text cannot hold the term
    Present, // it holds the term, if the bytes are UTF-8 at all
    Unknown, // only folding the text can tell
};

class TermFilter {
public:
    // `term`: a folded search term.
    explicit TermFilter(std::string_view term);

    // Whether fold_case(to_nfc(text)) holds the term, from `text`'s bytes
    // alone; `text` without its byte order mark.
    [[nodiscard]] Presence presence(std::string_view text) const;

private:
    [[nodiscard]] bool holds_other_sources(std::string_view text) const;

    std::string m_run;  // the term's longest stretch of ASCII
    bool m_whole = false; // the stretch is the whole term
    size_t m_rare_at = 0; // offset in the stretch of its rarest byte
    char m_rare_lower = 0;
    char m_rare_upper = 0;
    // Fullwidth forms that fold into a byte of the stretch, by the last byte
    // of their UTF-8 after EF BC and after EF BD (bit n: byte 0x80 + n).
    std::array<uint64_t, 2> m_fullwidth {};
    bool m_kelvin = false;    // U+212A, NFC "K"
    bool m_semicolon = false; // U+037E, NFC ";"
    bool m_grave = false;     // U+1FEF, NFC "`"
};

}
