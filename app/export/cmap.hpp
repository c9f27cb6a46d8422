#pragma once

// Rewrites the text-mapping (ToUnicode) CMaps of a PDF so that a CJK radical
// whose glyph is also a unified ideograph's maps to the ideograph: text
// copied or searched in the file then reads 一 and not ⼀. Pure text in, text
// out; the PDF side is in merge.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::app {

// The Unicode White_Space set, which names are trimmed of too.
[[nodiscard]] bool is_white_space(char32_t c);

// Radical code point (U+2E80 to U+2FDF) to the ideograph drawn the same.
using RadicalMap = std::unordered_map<uint32_t, uint32_t>;

struct CmapToken {
    enum class Kind {
        Hex, // the digits between "<" and ">", white space removed, case as read
        Open,
        Close,
    };
    Kind kind = Kind::Hex;
    std::string hex;

    bool operator==(CmapToken const&) const = default;
};

// None when a "<" has no ">" or a hex string holds a non-hex character.
[[nodiscard]] std::optional<std::vector<CmapToken>> tokenize_cmap_body(std::string_view body);

// The ideograph for a 4-digit destination naming a radical, in lower-case
// hex; none for any other token.
[[nodiscard]] std::optional<std::string> map_radical_token(RadicalMap const& map, std::string_view hex);

// The lines cut into sections of at most 100, each "{n} begin{kind}\n",
// the lines, "end{kind}\n".
[[nodiscard]] std::string write_cmap_sections(std::vector<std::string> const& lines, std::string_view kind);

struct RewrittenCmap {
    std::string text;
    size_t rewritten = 0;
};

// Every bfchar and bfrange section whose entries name a radical of `map`
// rewritten; a section that cannot be read or breaks a rule stays as it was.
[[nodiscard]] RewrittenCmap rewrite_cmap(RadicalMap const& map, std::string_view text);

}
