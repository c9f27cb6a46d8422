/*
 * Rewrites the bfchar and bfrange sections of a PDF CMap text, replacing four-digit destination
 * codes found in the RadicalMap with their mapped values. `rewrite_cmap` finds each section,
 * tokenises its body into hex strings and brackets, and rewrites it. A section with no count
 * before it, a body that does not parse, or no replacement at all is copied as it stands.
 * Rewritten lines go back in blocks of at most 100, each with its own count, and the result
 * tallies the replacements made.
 */
#include "app/export/cmap.hpp"

#include <cctype>

#include <fmt/format.h>

#include "unicode.hpp"

namespace qm::app {

bool is_white_space(char32_t c)
{
    // Unicode White_Space code points, not only ASCII: NBSP, U+3000 and the U+2000 to U+200A
    // spaces count too.
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
        || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

namespace {

bool is_hex_digit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The length of the White_Space character that starts at `at`, else 0.
size_t white_space_length(std::string_view text, size_t at)
{
    size_t next = at;
    // The length is the number of bytes the code point takes: NBSP in UTF-8 gives 2, a letter
    // gives 0.
    char32_t c = next_code_point(text, next);
    return is_white_space(c) ? next - at : 0;
}

// The text without its trailing White_Space characters.
std::string_view trim_end(std::string_view text)
{
    while (!text.empty()) {
        size_t start = text.size() - 1;
        // Steps back over continuation bytes (10xxxxxx) to the first byte of the last code point.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
            --start;
        // Stops at the first trailing code point that is not white space.
        if (white_space_length(text, start) != text.size() - start)
            break;
        text = text.substr(0, start);
    }
    return text;
}

std::optional<uint32_t> read_u32(std::string_view hex)
{
    uint64_t value = 0;
    for (char c : hex) {
        // Expects hex digits only, which the tokeniser guarantees. The check after each digit
        // catches overflow early: "100000000" exceeds UINT32_MAX and gives none.
        value = value * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

struct Rewrite {
    std::vector<std::string> lines;
    size_t rewritten = 0;
};

std::optional<Rewrite> rewrite_bfchar(RadicalMap const& map, std::vector<CmapToken> const& tokens)
{
    // A bfchar body is pairs of hex tokens, source then destination; an odd count or any bracket
    // leaves the section unparsed.
    if (tokens.size() % 2 != 0)
        return std::nullopt;
    for (auto const& token : tokens)
        if (token.kind != CmapToken::Kind::Hex)
            return std::nullopt;
    Rewrite out;
    for (size_t i = 0; i < tokens.size(); i += 2) {
        // Only the destination is looked up; the source code is kept as written.
        auto replacement = map_radical_token(map, tokens[i + 1].hex);
        if (replacement)
            ++out.rewritten;
        out.lines.push_back(fmt::format("<{}> <{}>", tokens[i].hex, replacement ? *replacement : tokens[i + 1].hex));
    }
    // Nothing replaced gives none, so the caller copies the original section unchanged.
    if (out.rewritten == 0)
        return std::nullopt;
    return out;
}

std::optional<Rewrite> rewrite_bfrange(RadicalMap const& map, std::vector<CmapToken> const& tokens)
{
    Rewrite out;
    size_t i = 0;
    while (i < tokens.size()) {
        // Each entry needs two hex bounds plus a third token; a short tail makes the whole section
        // unparsed.
        if (i + 2 >= tokens.size() || tokens[i].kind != CmapToken::Kind::Hex || tokens[i + 1].kind != CmapToken::Kind::Hex)
            return std::nullopt;
        auto const& low_text = tokens[i].hex;
        auto const& high_text = tokens[i + 1].hex;
        auto low = read_u32(low_text);
        auto high = read_u32(high_text);
        // A reversed range, or one wider than 65536 codes, is refused; this also bounds the loops
        // over `span` below.
        if (!low || !high || *high < *low || *high - *low > 65535)
            return std::nullopt;
        auto const& third = tokens[i + 2];
        if (third.kind == CmapToken::Kind::Close)
            return std::nullopt;

        // Array form: the bracketed destinations are mapped one by one and written back in a
        // single line with the same bounds.
        if (third.kind == CmapToken::Kind::Open) {
            std::string elements;
            size_t j = i + 3;
            for (;; ++j) {
                // Running out of tokens, or meeting a nested "[", before "]" makes the section
                // unparsed.
                if (j >= tokens.size() || tokens[j].kind == CmapToken::Kind::Open)
                    return std::nullopt;
                if (tokens[j].kind == CmapToken::Kind::Close)
                    break;
                auto replacement = map_radical_token(map, tokens[j].hex);
                if (replacement)
                    ++out.rewritten;
                if (!elements.empty())
                    elements += ' ';
                elements += fmt::format("<{}>", replacement ? *replacement : tokens[j].hex);
            }
            out.lines.push_back(fmt::format("<{}> <{}> [{}]", low_text, high_text, elements));
            i = j + 1;
            continue;
        }

        auto const& dest_text = third.hex;
        auto dest = read_u32(dest_text);
        if (!dest)
            return std::nullopt;
        i += 3;
        auto as_read = fmt::format("<{}> <{}> <{}>", low_text, high_text, dest_text);
        // Only four-digit destinations are looked at; any other width is kept as read.
        if (dest_text.size() != 4) {
            out.lines.push_back(as_read);
            continue;
        }
        uint32_t span = *high - *low;
        bool names_radical = false;
        // The scan stops at 0xffff, so for destination fffe over a span of 5 only fffe and ffff
        // are checked.
        for (uint64_t k = 0; k <= span && *dest + k <= 0xffff; ++k)
            names_radical = names_radical || map.contains(static_cast<uint32_t>(*dest + k));
        if (!names_radical) {
            out.lines.push_back(as_read);
            continue;
        }
        // The single-code case keeps its form with the destination replaced. The lookup must
        // succeed here, since with span 0 only the destination itself was found in the map.
        if (span == 0) {
            out.lines.push_back(fmt::format("<{}> <{}> <{}>", low_text, high_text, *map_radical_token(map, dest_text)));
            ++out.rewritten;
            continue;
        }
        // A wider range is split into one single-code line per code, so only the codes that map
        // change. For example, <0010> <0012> <4e00> becomes three lines, 0010 to 4e00, 0011 to
        // 4e01 and 0012 to 4e02, each looked up on its own.
        for (uint64_t k = 0; k <= span; ++k) {
            // Each source is zero-padded to the width of the low bound as written.
            auto source = fmt::format("{:0{}x}", *low + k, low_text.size());
            auto destination = fmt::format("{:04x}", *dest + k);
            if (auto replacement = map_radical_token(map, destination)) {
                destination = *replacement;
                ++out.rewritten;
            }
            out.lines.push_back(fmt::format("<{}> <{}> <{}>", source, source, destination));
        }
    }
    if (out.rewritten == 0)
        return std::nullopt;
    return out;
}

}

std::optional<std::vector<CmapToken>> tokenize_cmap_body(std::string_view body)
{
    std::vector<CmapToken> tokens;
    // Anything outside hex strings and brackets, such as spaces, line breaks or stray text, is
    // skipped.
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '[') {
            tokens.push_back({ CmapToken::Kind::Open, {} });
        } else if (c == ']') {
            tokens.push_back({ CmapToken::Kind::Close, {} });
        } else if (c == '<') {
            auto end = body.find('>', i + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            std::string hex;
            for (size_t at = i + 1; at < end;) {
                // White space inside a hex string is dropped, so "<00 41>" becomes "0041"; any
                // other non-hex character refuses the body.
                if (auto space = white_space_length(body, at)) {
                    at += space;
                    continue;
                }
                if (!is_hex_digit(body[at]))
                    return std::nullopt;
                hex += body[at++];
            }
            tokens.push_back({ CmapToken::Kind::Hex, std::move(hex) });
            i = end;
        }
    }
    return tokens;
}

std::optional<std::string> map_radical_token(RadicalMap const& map, std::string_view hex)
{
    if (hex.size() != 4)
        return std::nullopt;
    auto value = read_u32(hex);
    if (!value)
        return std::nullopt;
    auto found = map.find(*value);
    if (found == map.end())
        return std::nullopt;
    return fmt::format("{:04x}", found->second);
}

std::string write_cmap_sections(std::vector<std::string> const& lines, std::string_view kind)
{
    std::string out;
    // Lines go out in blocks of 100: 250 lines give counts of 100, 100 and 50, each in its own
    // begin/end pair.
    for (size_t start = 0; start < lines.size(); start += 100) {
        size_t end = std::min(lines.size(), start + 100);
        out += fmt::format("{} begin{}\n", end - start, kind);
        for (size_t i = start; i < end; ++i) {
            out += lines[i];
            out += '\n';
        }
        out += fmt::format("end{}\n", kind);
    }
    return out;
}

RewrittenCmap rewrite_cmap(RadicalMap const& map, std::string_view text)
{
    RewrittenCmap result;
    auto& out = result.text;
    out.reserve(text.size());
    auto rest = text;
    while (true) {
        // Handles whichever keyword comes first. A missing keyword is npos, which compares larger,
        // so the other one is chosen.
        auto chars = rest.find("beginbfchar");
        auto ranges = rest.find("beginbfrange");
        if (chars == std::string_view::npos && ranges == std::string_view::npos)
            break;
        bool is_char = chars < ranges;
        std::string_view kind = is_char ? "bfchar" : "bfrange";
        size_t begin = is_char ? chars : ranges;
        // The body starts right after "begin" plus the kind, which is 5 bytes plus the kind's
        // length.
        size_t body_start = begin + 5 + kind.size();
        auto end_keyword = fmt::format("end{}", kind);
        size_t end = rest.find(end_keyword, body_start);
        // An unterminated section ends the scan, and the rest is copied verbatim.
        if (end == std::string_view::npos)
            break;
        size_t after = end + end_keyword.size();

        // The entry count is the run of digits just before the keyword once white space is
        // trimmed: in "...\n2 beginbfchar", `digits` stops at the "2".
        auto before = trim_end(rest.substr(0, begin));
        size_t digits = before.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(before[digits - 1])))
            --digits;
        // Without a count there is no place to write the new ones, so the section is kept as is.
        bool has_count = digits < before.size();

        std::optional<Rewrite> rewrite;
        if (has_count) {
            if (auto tokens = tokenize_cmap_body(rest.substr(body_start, end - body_start)))
                rewrite = is_char ? rewrite_bfchar(map, *tokens) : rewrite_bfrange(map, *tokens);
        }
        if (rewrite) {
            // The text up to the old count is kept; the count, keyword, body and end keyword are
            // replaced by the new sections, which carry their own counts.
            out += rest.substr(0, digits);
            out += write_cmap_sections(rewrite->lines, kind);
            result.rewritten += rewrite->rewritten;
        } else {
            // Copied unchanged up to and including the end keyword.
            out += rest.substr(0, after);
        }
        rest = rest.substr(after);
    }
    // The text after the last section, or all of it when no section was found.
    out += rest;
    return result;
}

}
