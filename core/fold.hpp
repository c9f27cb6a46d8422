#pragma once

// The case folding search matches with: ASCII, the Latin letters up to
// U+024F, Greek and Cyrillic lose their case, and fullwidth Latin letters and
// digits become ASCII. Every character maps to exactly one character, so a
// character position in folded text is the same position in its source; the
// byte length may change (U+023A grows from two bytes to three).

#include <string>
#include <string_view>

namespace qm {

// "A"-"Z" to "a"-"z"; U+FF21-U+FF3A and U+FF41-U+FF5A to "a"-"z"; U+FF10-U+FF19
// to "0"-"9"; in U+00C0-U+024F, U+0370-U+03FF and U+0400-U+04FF the lower-case
// mapping when it is a single character (so U+0130 stays); all else unchanged.
[[nodiscard]] char32_t fold_char(char32_t c);

// fold_char over every character of valid UTF-8, written to `out` (replaced).
void fold_case_into(std::string_view text, std::string& out);
[[nodiscard]] std::string fold_case(std::string_view text);

enum class FoldOutcome {
    Folded,
    NotUtf8,
    MayNotBeNfc,
};

// The one pass a search makes over each note: checks that the bytes are
// UTF-8 and that NFC would leave them as they are (as is_quick_nfc does), and
// folds them into `out`. Only Folded leaves anything meaningful in `out`; on
// MayNotBeNfc the bytes past the stopping point were not checked.
[[nodiscard]] FoldOutcome fold_note_text(std::string_view bytes, std::string& out);

}
