#pragma once

// Full-text search: the notes that hold every word of a query in their title
// or their text, ranked, each with the matched spans of its title and one
// snippet line. There is no index: every call walks the workspace and reads
// each note again, on up to eight threads for larger libraries. Positions sent
// to the page count UTF-16 code units, as the page's strings do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "note_text.hpp"
#include "note_workers.hpp"
#include "result.hpp"

namespace qm {

struct Workspace;

inline constexpr uint64_t k_default_search_limit = 50;
inline constexpr uint64_t k_max_search_limit = 500;

// [from, to): characters while matching, UTF-16 units once converted.
struct Span {
    size_t from = 0;
    size_t to = 0;

    bool operator==(Span const&) const = default;
};

using Spans = std::vector<Span>;

// One query word: folded UTF-8 for the substring tests, and its characters
// for the span positions.
struct SearchTerm {
    std::string text;
    std::u32string chars;
};

struct SearchHit {
    std::string path;
    std::string title;
    Spans title_ranges;
    std::optional<uint64_t> line; // 1-based; none when no line matches
    std::string snippet;
    Spans ranges;

    // Ranking keys, never sent.
    bool in_title = false;
    uint64_t mtime = 0;
    // Place in walk order, as bytes that compare in that order. On Linux two
    // names stored in different Unicode forms can share one NFC path, so path
    // alone does not settle the order.
    std::string walk_key;
};

struct SearchResult {
    std::vector<SearchHit> hits;
    bool truncated = false;
};

[[nodiscard]] Result<SearchResult> search_notes(Workspace const& workspace, SearchArgs const& args, WorkerThreading const& threading = {});

// NFC, folded, split at text spaces; empty pieces dropped, repeats kept.
[[nodiscard]] std::vector<SearchTerm> search_terms(std::string_view query);

// For each term, its non-overlapping occurrences scanning left to right; all
// of them sorted by start, then end. Spans of different terms may overlap.
[[nodiscard]] Spans find_term_ranges(std::u32string_view chars, std::span<SearchTerm const> terms);

// Character spans to UTF-16 spans counted from `window_start`, shifted by
// `prefix`; spans that overlap or touch are merged.
[[nodiscard]] Spans to_utf16_ranges(std::u32string_view chars, Spans const& spans, size_t window_start, size_t prefix);

// Lines end at "\r\n", a lone "\r" or "\n"; the text after the last break is
// one more line, empty when the text ends with a break.
[[nodiscard]] std::vector<LineRange> split_lines(std::string_view text);

// Every term in the title first, then the newer modification time, then the
// path bytewise, then walk order.
[[nodiscard]] bool ranks_before(SearchHit const& a, SearchHit const& b);
void sort_hits(std::vector<SearchHit>& hits);

[[nodiscard]] nlohmann::json ranges_json(Spans const& spans);
[[nodiscard]] nlohmann::json search_result_json(SearchResult const& result);

}
