#pragma once

// What the library needs to know about a note's Markdown without parsing it:
// where front matter ends, which block is the title, a one-line snippet for
// listings, and the text with its title line replaced, removed or inserted.
// All of it is pure and never fails: a rule that does not match answers
// nullopt, an empty string or the text unchanged.
//
// Inputs are valid UTF-8 (callers decode file bytes lossily first). Every
// position is a byte offset into the given text. Lines here end at CR, LF or
// CR LF, and a line's range excludes its break.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Half-open byte range [start, end) on character boundaries.
struct ByteRange {
    size_t start = 0;
    size_t end = 0;

    bool operator==(ByteRange const&) const = default;
};

// One line without its break.
using LineRange = ByteRange;

// U+0009..U+000D, U+0020, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 and U+FEFF; deliberately not U+0085. Also decides
// whether a note counts as empty when it is discarded.
[[nodiscard]] bool is_text_space(char32_t c);

// Length of a leading byte order mark: 0 or 3.
[[nodiscard]] size_t bom_length(std::string_view text);

// Where the body begins after a front matter block, for a text that does not
// start with a byte order mark; nullopt when the text has no front matter.
[[nodiscard]] std::optional<size_t> split_front_matter(std::string_view text);

// Whether a line (without its break) closes front matter: "---" or "..."
// followed only by blanks.
[[nodiscard]] bool is_fence_line(std::string_view line);

// Byte order mark length plus the front matter of the rest.
[[nodiscard]] size_t body_start(std::string_view text);

// The body's lines from its first non-blank line on; may be empty.
[[nodiscard]] std::vector<LineRange> content_lines(std::string_view text);

// The raw range of the note's heading block: a level-1 ATX line, or a
// paragraph closed by a "=" underline (inner breaks and the underline
// included). Only the first paragraph of the body is examined.
[[nodiscard]] std::optional<ByteRange> find_heading(std::string_view text);

// The listing's one-line plain-text snippet: the first non-empty line after
// the heading line, block markers stripped, at most 140 characters plus "…".
[[nodiscard]] std::string plain_snippet(std::string_view text);

// The listing's heading range and snippet of a text that may be only the
// start of a note. `settled`: neither rule looked at the text's end, so
// every longer text that begins with this one answers the same, and a
// listing need not read or check the rest of the note.
struct NoteSummary {
    std::optional<ByteRange> heading;
    std::string snippet;
    bool settled = true;
};

[[nodiscard]] NoteSummary summarize_note_text(std::string_view text);

// The text with its title line replaced by `line`, removed (`line` empty) or
// inserted. `line` is empty or a single line beginning with "#".
[[nodiscard]] std::string rewrite_title_line(std::string_view text, std::string_view line);

// Line classifiers behind find_heading; each takes one line without its break.

// Drops up to three leading spaces (tabs stay); nullopt for four or more.
[[nodiscard]] std::optional<std::string_view> strip_indent(std::string_view line);
// One to six "#" followed by the end of the line, a space or a tab.
[[nodiscard]] bool is_atx_heading(std::string_view line);
// Three or more of one of "*", "-", "_", with only blanks between them.
[[nodiscard]] bool is_thematic_break(std::string_view line);
// A run of `marker` ("=" or "-") with only trailing blanks after it.
[[nodiscard]] bool is_setext_underline(std::string_view line, char marker);
// Whether the text after a list marker gives the item content of its own.
[[nodiscard]] bool has_item_content(std::string_view rest);

}
