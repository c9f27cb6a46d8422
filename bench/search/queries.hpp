#pragma once

// The words the library generator plants and the harness asks for. The
// generator keeps every one of them out of file names, so both tools judge
// note text alone.

#include <string_view>

namespace qm::bench {

struct Query {
    std::string_view label;
    std::string_view text;
    bool ascii;      // ripgrep folds case as we do only for ASCII
    bool single_word; // ripgrep has no AND: only single words are compared
};

inline constexpr std::string_view k_rare_word = "zephyrine";     // about 0.1% of notes
inline constexpr std::string_view k_common_word = "the";         // most notes
inline constexpr std::string_view k_missing_word = "qvxjkzw";    // no note
inline constexpr std::string_view k_accented_word = "caf\xC3\xA9"; // some accented notes, some stored decomposed
inline constexpr std::string_view k_cjk_word = "\xE6\x9D\xB1\xE4\xBA\xAC"; // 東京
inline constexpr std::string_view k_two_words = "river stone";

inline constexpr Query k_queries[] = {
    { "rare", k_rare_word, true, true },
    { "common", k_common_word, true, true },
    { "none", k_missing_word, true, true },
    { "accented", k_accented_word, false, true },
    { "cjk", k_cjk_word, false, true },
    { "two words", k_two_words, true, false },
};

}
