/*
 * Finds a note's title heading and builds its plain snippet from its text, and rewrites the title
 * line. Both rules walk lines lazily from the body start, which is past an optional BOM and front
 * matter. Every cursor reports into one Reach, so summarize_note_text can tell a caller that holds
 * only the start of a note whether reading more could change the answer. The heading is a
 * level-one ATX line or a paragraph closed by an "=" underline. The snippet is the second
 * non-empty line, cleaned and cut to 140 characters. rewrite_title_line relies on find_heading and
 * body_start to keep a note's shape when it replaces, removes or inserts a title.
 */
#include "note_text.hpp"

#include <algorithm>

#include "unicode.hpp"

namespace qm {
namespace {

constexpr std::string_view k_bom = "\xEF\xBB\xBF";
constexpr std::string_view k_ideographic_space = "\xE3\x80\x80";
// Counted in characters (UTF-8 lead bytes), not bytes; see snippet_of.
constexpr size_t k_snippet_limit = 140;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_blank_line(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view slice(std::string_view text, ByteRange range)
{
    return text.substr(range.start, range.end - range.start);
}

// Offset just past a line break (CR, LF or CR LF) starting at `offset`, or
// `offset` itself when no break starts there.
size_t skip_line_break(std::string_view text, size_t offset)
{
    if (offset >= text.size() || (text[offset] != '\r' && text[offset] != '\n'))
        return offset;
    if (text[offset] == '\r' && offset + 1 < text.size() && text[offset + 1] == '\n')
        return offset + 2;
    return offset + 1;
}

// Set when a rule looked at the end of its text: at the line that the end
// cuts off, or for a line past it. A rule that never did answers the same
// for every longer text that begins with this one.
struct Reach {
    bool ran_out = false;
};

// Walks the lines of a text lazily, so that callers which only need the first
// paragraph never split the rest of a large note.
class LineCursor {
public:
    LineCursor(std::string_view text, size_t offset, Reach& reach)
        : m_text(text)
        , m_position(offset)
        , m_reach(&reach)
    {
    }

    std::optional<LineRange> next()
    {
        // At or past the end there is no line left, and the rule has looked past the end of its
        // text.
        if (m_position >= m_text.size()) {
            m_reach->ran_out = true;
            return std::nullopt;
        }
        size_t start = m_position;
        size_t end = start;
        // A line ends at CR or LF and its range excludes the break: "a\r\nb" gives {0,1}, then
        // {3,4} with ran_out set because the end cuts that line off.
        while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r')
            ++end;
        // A line the end cuts off may go on; a CR that ends the text may be
        // the first half of a CR LF.
        if (end == m_text.size() || (m_text[end] == '\r' && end + 1 == m_text.size()))
            m_reach->ran_out = true;
        m_position = skip_line_break(m_text, end);
        return LineRange { start, end };
    }

    std::optional<LineRange> next_non_blank()
    {
        while (auto line = next()) {
            // Blank means only spaces and tabs, so a line holding another space character counts
            // as content here.
            if (!is_blank_line(slice(m_text, *line)))
                return line;
        }
        return std::nullopt;
    }

    // Start of the line that next() would answer: right after the last break.
    size_t position() const { return m_position; }

private:
    std::string_view m_text;
    size_t m_position;
    Reach* m_reach;
};

// The snippet's own, simpler split: at LF only, one trailing CR dropped.
class SnippetLines {
public:
    SnippetLines(std::string_view text, size_t offset, Reach& reach)
        : m_text(text)
        , m_position(offset)
        , m_reach(&reach)
    {
    }

    std::optional<std::string_view> next()
    {
        if (m_position >= m_text.size()) {
            m_reach->ran_out = true;
            return std::nullopt;
        }
        size_t end = m_text.find('\n', m_position);
        // No LF left: the last line runs to the end and may still go on, so the rule has reached
        // the end.
        if (end == std::string_view::npos) {
            m_reach->ran_out = true;
            end = m_text.size();
        }
        auto line = m_text.substr(m_position, end - m_position);
        // This may step one past the end, which the next call treats as the end. "a\n" gives "a"
        // and then nothing, with no empty last line.
        m_position = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return line;
    }

private:
    std::string_view m_text;
    size_t m_position;
    Reach* m_reach;
};

// The first line of front matter must look like a "key: value" line, so that
// a note opening with a thematic break and prose is not swallowed.
bool is_front_matter_key_line(std::string_view line)
{
    if (line.empty())
        return false;
    size_t offset = 0;
    // The first character may not be a space or a heading, emphasis, list, quote, link or table
    // marker.
    char32_t first = next_code_point(line, offset);
    if (is_text_space(first) || std::u32string_view(U"#*->[|").find(first) != std::u32string_view::npos)
        return false;
    for (size_t colon = line.find(':', offset); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
        if (colon + 1 == line.size() || is_blank(line[colon + 1]))
            return true;
    }
    return false;
}

bool opens_other_block(std::string_view stripped)
{
    for (std::string_view prefix : { ">", "```", "~~~", "<", "$$" }) {
        if (stripped.starts_with(prefix))
            return true;
    }
    return false;
}

bool is_bullet_char(char c)
{
    return c == '*' || c == '+' || c == '-';
}

// Whether the first content line can open a paragraph at all; only a
// paragraph can become a setext heading.
bool can_start_paragraph(std::string_view line)
{
    size_t indent = line.find_first_not_of(" \t");
    // An empty line, an indent of four or more (a code block) or a tab inside the indent cannot
    // open a paragraph.
    if (indent == std::string_view::npos || indent >= 4 || line.substr(0, indent).find('\t') != std::string_view::npos)
        return false;
    auto s = line.substr(indent);
    if (is_atx_heading(line) || opens_other_block(s) || is_thematic_break(line))
        return false;
    if (is_bullet_char(s[0]) && (s.size() == 1 || is_blank(s[1])))
        return false;
    size_t digits = 0;
    // An ordered list marker has 1 to 9 digits, then '.' or ')', then a blank or the end. "12. x"
    // is a list, but "2024.5" still opens a paragraph.
    while (digits < s.size() && digits < 10 && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    if (digits >= 1 && digits <= 9 && digits < s.size() && (s[digits] == '.' || s[digits] == ')')
        && (digits + 1 == s.size() || is_blank(s[digits + 1])))
        return false;
    // A link reference definition such as "[id]: url" is not a paragraph.
    if (s[0] == '[') {
        size_t close = s.find(']', 1);
        if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == ':')
            return false;
    }
    return true;
}

bool is_table_delimiter_row(std::string_view line)
{
    // Example: "|---|:-:|". It needs both a pipe and a dash and may hold only those, colons and
    // blanks.
    return line.find('|') != std::string_view::npos && line.find('-') != std::string_view::npos
        && line.find_first_not_of("|-: \t") == std::string_view::npos;
}

bool interrupts_paragraph(std::string_view line, std::string_view previous)
{
    // A "-" underline interrupts the paragraph here, so only an "=" underline, checked earlier in
    // heading_range, makes a heading.
    if (is_atx_heading(line) || is_thematic_break(line) || is_setext_underline(line, '-'))
        return true;
    if (auto s = strip_indent(line)) {
        if (opens_other_block(*s))
            return true;
        if (!s->empty() && is_bullet_char(s->front()) && has_item_content(s->substr(1)))
            return true;
        // Only an ordered list starting at 1 can interrupt a paragraph. A list item with no
        // content after its marker cannot.
        if ((s->starts_with("1.") || s->starts_with("1)")) && has_item_content(s->substr(2)))
            return true;
    }
    // A delimiter row under a line that holds a pipe starts a table.
    return is_table_delimiter_row(line) && previous.find('|') != std::string_view::npos;
}

std::string_view trim_snippet_start(std::string_view s)
{
    // Strips spaces, tabs, CRs and ideographic spaces until none is left at the front.
    for (;;) {
        if (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
            s.remove_prefix(1);
        else if (s.starts_with(k_ideographic_space))
            s.remove_prefix(k_ideographic_space.size());
        else
            return s;
    }
}

std::string_view trim_snippet_end(std::string_view s)
{
    for (;;) {
        if (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
            s.remove_suffix(1);
        else if (s.ends_with(k_ideographic_space))
            s.remove_suffix(k_ideographic_space.size());
        else
            return s;
    }
}

std::string_view trim_snippet(std::string_view s)
{
    return trim_snippet_end(trim_snippet_start(s));
}

bool is_snippet_empty(std::string_view line)
{
    return trim_snippet(line).empty();
}

// Removes one leading block marker, or nothing.
std::string_view strip_snippet_marker(std::string_view s)
{
    if (s.empty())
        return s;
    // Only a run of 1 to 6 '#' followed by a blank or the end is a marker, so "#tag" stays as it
    // is.
    if (s[0] == '#') {
        size_t run = s.find_first_not_of('#');
        if (run == std::string_view::npos)
            run = s.size();
        if (run <= 6 && (run == s.size() || is_blank(s[run])))
            return s.substr(run);
        return s;
    }
    if (s[0] == '>')
        return s.substr(1);
    // A bullet is stripped only when a blank follows it, so "-5" and "*bold*" are kept.
    if (is_bullet_char(s[0]))
        return s.size() > 1 && is_blank(s[1]) ? s.substr(1) : s;
    size_t digits = 0;
    while (digits < s.size() && digits < 10 && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    // Unlike can_start_paragraph, this requires a character after the '.' or ')', so a bare "3."
    // is kept.
    if (digits >= 1 && digits <= 9 && digits + 1 < s.size() && (s[digits] == '.' || s[digits] == ')')
        && is_blank(s[digits + 1]))
        return s.substr(digits + 1);
    for (std::string_view box : { "[ ]", "[x]", "[X]" }) {
        if (s.starts_with(box) && s.size() > box.size() && is_blank(s[box.size()]))
            return s.substr(box.size());
    }
    return s;
}

// The line the snippet is made of: the first non-empty line after the heading
// line, past the snippet's own front matter rule.
std::optional<std::string_view> snippet_source(std::string_view text, Reach& reach)
{
    // The BOM is skipped before front matter is looked for.
    size_t start = bom_length(text);
    SnippetLines lines(text, start, reach);
    // Front matter counts only when the first line is exactly "---" (a CR is already dropped) and
    // a later trimmed line is "---" or "...". When it is unclosed, the lines are read again from
    // the start, so the "---" line itself is the first non-empty line.
    if (auto first = lines.next(); first && *first == "---") {
        SnippetLines after = lines;
        bool closed = false;
        while (auto line = after.next()) {
            auto trimmed = trim_snippet(*line);
            if (trimmed == "---" || trimmed == "...") {
                closed = true;
                break;
            }
        }
        lines = closed ? after : SnippetLines(text, start, reach);
    } else {
        lines = SnippetLines(text, start, reach);
    }

    std::optional<std::string_view> line;
    // The first non-empty line is taken as the heading line whether or not it is one: "#
    // Title\n\nBody" gives "Body", and "Just text\nmore" gives "more".
    while ((line = lines.next()) && is_snippet_empty(*line)) { }
    if (!line)
        return std::nullopt;
    while ((line = lines.next()) && is_snippet_empty(*line)) { }
    return line;
}

std::string_view line_ending_of(std::string_view text)
{
    size_t pairs = 0;
    size_t lone = 0;
    // Ties and texts with no LF give "\n". CR LF wins only when it is strictly more common than a
    // lone LF.
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        if (i > 0 && text[i - 1] == '\r')
            ++pairs;
        else
            ++lone;
    }
    return pairs > lone ? "\r\n" : "\n";
}

std::string concat(std::initializer_list<std::string_view> parts)
{
    size_t size = 0;
    for (auto part : parts)
        size += part.size();
    std::string out;
    out.reserve(size);
    for (auto part : parts)
        out.append(part);
    return out;
}

std::optional<size_t> front_matter_end(std::string_view text, Reach& reach)
{
    // A text that is still a prefix of "---", the empty text included, could become front matter
    // once it grows.
    if (!text.starts_with("---")) {
        if (std::string_view("---").starts_with(text))
            reach.ran_out = true;
        return std::nullopt;
    }
    size_t after_dashes = text.find_first_not_of(" \t", 3);
    // "---" followed only by blanks up to the end might still be followed by a break.
    if (after_dashes == std::string_view::npos) {
        reach.ran_out = true;
        return std::nullopt;
    }
    // Anything else after the dashes, as in "---x" or "----", means there is no front matter.
    if (text[after_dashes] != '\n' && text[after_dashes] != '\r')
        return std::nullopt;
    size_t first_line = skip_line_break(text, after_dashes);
    if (first_line >= text.size()) {
        reach.ran_out = true;
        return std::nullopt;
    }

    LineCursor lines(text, first_line, reach);
    bool first = true;
    while (auto range = lines.next()) {
        auto line = slice(text, *range);
        // The closing fence is checked before the key rule, so "---\n---\n" is empty front matter.
        // The answer is the start of the line after the fence, relative to `text`.
        if (is_fence_line(line))
            return lines.position();
        if (first && !is_front_matter_key_line(line))
            return std::nullopt;
        first = false;
    }
    // Unclosed front matter is not front matter, and the cursor has already marked that it reached
    // the end.
    return std::nullopt;
}

size_t body_start(std::string_view text, Reach& reach)
{
    // A text that ends inside a BOM might turn out to start with one.
    if (text.size() < k_bom.size() && k_bom.starts_with(text))
        reach.ran_out = true;
    size_t bom = bom_length(text);
    // front_matter_end measures from past the BOM, hence the sum.
    return bom + front_matter_end(text.substr(bom), reach).value_or(0);
}

std::optional<ByteRange> heading_range(std::string_view text, Reach& reach)
{
    LineCursor lines(text, body_start(text, reach), reach);
    auto first = lines.next_non_blank();
    if (!first)
        return std::nullopt;
    auto lead = slice(text, *first);

    // Only a level-one ATX heading is taken, as its whole line with the '#' included. "## Title"
    // fails here and then fails can_start_paragraph, so it gives no heading.
    if (auto s = strip_indent(lead); s && s->starts_with('#') && (s->size() == 1 || is_blank((*s)[1])))
        return *first;
    if (!can_start_paragraph(lead))
        return std::nullopt;

    auto previous = lead;
    while (auto range = lines.next()) {
        auto line = slice(text, *range);
        if (is_blank_line(line))
            return std::nullopt;
        // The range spans from the paragraph's first line through the underline. For "A\nB\n===",
        // it covers all three lines.
        if (is_setext_underline(line, '='))
            return ByteRange { first->start, range->end };
        if (interrupts_paragraph(line, previous))
            return std::nullopt;
        previous = line;
    }
    // The text ended inside the paragraph, so later text could still underline it.
    return std::nullopt;
}

std::string snippet_of(std::string_view text, Reach& reach)
{
    auto source = snippet_source(text, reach);
    if (!source)
        return {};

    auto s = trim_snippet_start(*source);
    // Markers and blanks are stripped in turns until nothing changes: "> - [ ] task" becomes
    // "task".
    for (;;) {
        auto stripped = trim_snippet_start(strip_snippet_marker(s));
        if (stripped.size() == s.size())
            break;
        s = stripped;
    }
    s = trim_snippet_end(s);

    // Only the first 141 characters can show: one more than the limit
    // tells that the line is cut.
    std::string out;
    out.reserve(std::min(s.size(), (k_snippet_limit + 1) * 4));
    size_t characters = 0;
    // Copies at most 141 characters and folds each run of spaces and tabs into one space. The
    // character count advances only on lead bytes, so a multibyte character is never split.
    for (size_t i = 0; i < s.size(); ++i) {
        bool starts_character = (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        if (starts_character && characters++ == k_snippet_limit + 1)
            break;
        if (!is_blank(s[i])) {
            out.push_back(s[i]);
            continue;
        }
        out.push_back(' ');
        while (i + 1 < s.size() && is_blank(s[i + 1]))
            ++i;
    }

    size_t count = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80)
            continue;
        // On reaching the 141st character, the text is cut before it, trailing blanks are trimmed
        // and a marker is appended. A 141-character line becomes 140 characters plus the marker,
        // and a 140-character line is kept whole.
        if (count++ == k_snippet_limit) {
            auto kept = trim_snippet_end(std::string_view(out).substr(0, i));
            out.resize(kept.size());
            out.append("\xE2\x80\xA6");
            break;
        }
    }
    return out;
}

}

bool is_text_space(char32_t c)
{
    // Covers tab through CR, space, the Unicode space separators, the line and paragraph
    // separators, and U+FEFF.
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

size_t bom_length(std::string_view text)
{
    return text.starts_with(k_bom) ? k_bom.size() : 0;
}

bool is_fence_line(std::string_view line)
{
    // The fence may be followed only by blanks, so "----" and "--- x" are not fences.
    return (line.starts_with("---") || line.starts_with("...")) && is_blank_line(line.substr(3));
}

std::vector<LineRange> content_lines(std::string_view text)
{
    std::vector<LineRange> result;
    Reach reach;
    LineCursor lines(text, body_start(text), reach);
    // Collects every line from the first non-blank one of the body to the end, blank ones
    // included.
    auto line = lines.next_non_blank();
    for (; line; line = lines.next())
        result.push_back(*line);
    return result;
}

std::optional<std::string_view> strip_indent(std::string_view line)
{
    size_t spaces = 0;
    // Only spaces count as indent. Four or more mean an indented code block, and the answer is
    // then nothing.
    while (spaces < line.size() && line[spaces] == ' ')
        ++spaces;
    if (spaces >= 4)
        return std::nullopt;
    return line.substr(spaces);
}

bool is_atx_heading(std::string_view line)
{
    auto s = strip_indent(line);
    if (!s || !s->starts_with('#'))
        return false;
    size_t run = s->find_first_not_of('#');
    if (run == std::string_view::npos)
        return s->size() <= 6;
    // A run of 1 to 6 '#' that stands alone or is followed by a blank: "######" passes, while
    // "#######" and "#x" do not.
    return run <= 6 && is_blank((*s)[run]);
}

bool is_thematic_break(std::string_view line)
{
    auto s = strip_indent(line);
    if (!s || s->empty() || (s->front() != '*' && s->front() != '-' && s->front() != '_'))
        return false;
    char marker = s->front();
    size_t count = 0;
    // One marker repeated at least three times, with only blanks between: "- - -" and "***" pass,
    // while "-*-" does not.
    for (char c : *s) {
        if (c == marker)
            ++count;
        else if (!is_blank(c))
            return false;
    }
    return count >= 3;
}

bool is_setext_underline(std::string_view line, char marker)
{
    auto s = strip_indent(line);
    if (!s)
        return false;
    size_t end = s->find_last_not_of(" \t");
    if (end == std::string_view::npos)
        return false;
    // Trailing blanks are ignored, but blanks inside are not: "=" and "=== " pass, while "= ="
    // does not.
    return s->substr(0, end + 1).find_first_not_of(marker) == std::string_view::npos;
}

bool has_item_content(std::string_view rest)
{
    if (rest.empty() || !is_blank(rest[0]))
        return false;
    size_t offset = rest.find_first_not_of(" \t");
    if (offset == std::string_view::npos)
        return false;
    // A marker needs a blank after it, then a first character that is not a space, for the item to
    // have content.
    return !is_text_space(next_code_point(rest, offset));
}

std::optional<size_t> split_front_matter(std::string_view text)
{
    Reach reach;
    return front_matter_end(text, reach);
}

size_t body_start(std::string_view text)
{
    Reach reach;
    return body_start(text, reach);
}

std::optional<ByteRange> find_heading(std::string_view text)
{
    Reach reach;
    return heading_range(text, reach);
}

std::string plain_snippet(std::string_view text)
{
    Reach reach;
    return snippet_of(text, reach);
}

// Both rules share one Reach, so the summary is settled only when neither rule looked at the end
// of the text.
NoteSummary summarize_note_text(std::string_view text)
{
    Reach reach;
    NoteSummary summary;
    summary.heading = heading_range(text, reach);
    summary.snippet = snippet_of(text, reach);
    summary.settled = !reach.ran_out;
    return summary;
}

std::string rewrite_title_line(std::string_view text, std::string_view line)
{
    auto eol = line_ending_of(text);
    auto heading = find_heading(text);

    // A setext range covers the underline too, so the new line replaces the whole heading.
    if (heading && !line.empty())
        return concat({ text.substr(0, heading->start), line, text.substr(heading->end) });

    if (heading) {
        // Resume after the line where the heading ends: for a setext heading that
        // is the underline, which must go with the title.
        Reach reach;
        // Blank lines after the heading are dropped along with it, because the text resumes at the
        // next non-blank line.
        LineCursor after(text, skip_line_break(text, heading->end), reach);
        auto next = after.next_non_blank();
        size_t resume = next ? next->start : text.size();
        auto candidate = concat({ text.substr(0, heading->start), text.substr(resume) });
        // Removal stands only if no new heading appears and the body still starts where it did.
        // For "# A\n\nB\n===\n", dropping the title would make "B" the heading, so a bare "#" is
        // left instead.
        if (!find_heading(candidate) && body_start(candidate) == body_start(text))
            return candidate;
        // Removing it would promote the next paragraph to the title or turn
        // text into front matter; a bare "#" keeps the note's shape instead.
        return concat({ text.substr(0, heading->start), "#", text.substr(heading->end) });
    }

    if (line.empty())
        return std::string(text);

    size_t body = body_start(text);
    Reach reach;
    LineCursor lines(text, body, reach);
    // An inserted title goes before the first content line, followed by a blank line in the note's
    // own line ending.
    if (auto first = lines.next_non_blank())
        return concat({ text.substr(0, first->start), line, eol, eol, text.substr(first->start) });

    // With no content lines, the title is appended. A line ending is added first when the text
    // ends right after its front matter, or when the text does not already end with a break.
    std::string_view separator;
    if (text.size() == bom_length(text))
        separator = "";
    else if (body == text.size())
        separator = eol; // the text ends right after its front matter
    else
        separator = text.back() == '\r' || text.back() == '\n' ? "" : eol;
    return concat({ text, separator, line, eol });
}

}
