#include "search.hpp"

#include <algorithm>
#include <cstring>

#include "errors.hpp"
#include "fold.hpp"
#include "library.hpp"
#include "note_workers.hpp"
#include "paths.hpp"
#include "platform/residency.hpp"
#include "search_filter.hpp"
#include "unicode.hpp"
#include "walk.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

constexpr size_t k_lead_context = 20;
constexpr size_t k_window = 120;
constexpr std::string_view k_ellipsis = "\xE2\x80\xA6";

// What one worker keeps from note to note, so reading and folding do not
// allocate once the buffers have grown to the largest note seen.
struct NoteScratch {
    std::string file;
    std::string name;
    std::string bytes; // only the first `length` bytes hold the note
    size_t length = 0;
    // The note's text without its byte order mark, in NFC once folded.
    std::string_view text;
    bool folded_ready = false;
    bool any_in_title = false;
    std::string nfc;
    std::string folded;
    std::string folded_title;
    std::vector<LineRange> text_lines;
    std::vector<LineRange> folded_lines;
    std::vector<uint32_t> counts;
};

bool contains(std::string_view haystack, std::string_view needle)
{
    return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

size_t find_from(std::string_view haystack, std::string_view needle, size_t from)
{
    void const* found = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return found ? static_cast<size_t>(static_cast<char const*>(found) - haystack.data()) : std::string_view::npos;
}

// Reads the whole file into the scratch buffer. `size_hint` is the size the
// file had when looked at. A first read that asks for more and gets exactly
// that size has met the end, which spares the usual empty read; a file that
// changed size since is read until a read comes back empty.
bool read_whole(fs::FileSystem& files, int fd, uint64_t size_hint, NoteScratch& scratch)
{
    size_t wanted = static_cast<size_t>(size_hint) + 4096;
    if (scratch.bytes.size() < wanted)
        scratch.bytes.resize(wanted);
    scratch.length = 0;
    for (bool first = true;; first = false) {
        if (scratch.length == scratch.bytes.size())
            scratch.bytes.resize(scratch.bytes.size() * 2);
        auto got = files.read(fd, scratch.bytes.data() + scratch.length, scratch.bytes.size() - scratch.length);
        if (!got)
            return false;
        if (*got == 0)
            return true;
        scratch.length += *got;
        if (first && scratch.length == size_hint)
            return true;
    }
}

// The terms found on each line, a term counted once per line however often it
// occurs there. Terms hold no line break, so each occurrence lies inside one
// line, and the search jumps to the next line after a hit.
void count_terms_per_line(std::string_view folded, std::span<SearchTerm const> terms, NoteScratch& scratch)
{
    auto const& lines = scratch.folded_lines;
    scratch.counts.assign(lines.size(), 0);
    for (auto const& term : terms) {
        size_t line = 0;
        size_t from = 0;
        while (from < folded.size()) {
            size_t at = find_from(folded, term.text, from);
            if (at == std::string_view::npos)
                break;
            while (lines[line].end <= at)
                ++line;
            ++scratch.counts[line];
            if (++line >= lines.size())
                break;
            from = lines[line].start;
        }
    }
}

// A line outside the front matter before one inside it, then the higher
// count, then the earlier line.
std::optional<size_t> choose_line(std::string_view text, std::string_view folded, std::span<SearchTerm const> terms, NoteScratch& scratch)
{
    scratch.text_lines = split_lines(text);
    scratch.folded_lines = split_lines(folded);
    // Folding never touches a line break; a mismatch would be our bug.
    if (scratch.text_lines.size() != scratch.folded_lines.size())
        return std::nullopt;
    count_terms_per_line(folded, terms, scratch);
    size_t body = split_front_matter(text).value_or(0);
    std::optional<size_t> best;
    bool best_outside = false;
    uint32_t best_count = 0;
    for (size_t k = 0; k < scratch.counts.size(); ++k) {
        uint32_t count = scratch.counts[k];
        if (count == 0)
            continue;
        bool outside = scratch.text_lines[k].start >= body;
        bool better = !best || (outside && !best_outside) || (outside == best_outside && count > best_count);
        if (better) {
            best = k;
            best_outside = outside;
            best_count = count;
        }
    }
    return best;
}

// The byte offset `count` characters after `offset` in valid UTF-8.
size_t skip_chars(std::string_view text, size_t offset, size_t count)
{
    for (; count > 0; --count) {
        auto lead = static_cast<unsigned char>(text[offset]);
        offset += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    return offset;
}

void build_snippet(std::string_view line, std::string_view folded_line, std::span<SearchTerm const> terms, SearchHit& hit)
{
    std::u32string chars = code_points(line);
    std::u32string folded_chars = code_points(folded_line);
    Spans spans = find_term_ranges(folded_chars, terms);
    size_t first = spans.empty() ? 0 : spans.front().from;

    size_t start = first <= k_lead_context ? 0 : first - k_lead_context;
    while (start > 0 && continues_cluster(chars, start))
        --start;
    size_t end = std::min(start + k_window, chars.size());
    if (end < chars.size()) {
        while (end > start && continues_cluster(chars, end))
            --end;
    }

    bool cut_before = start > 0;
    if (cut_before)
        hit.snippet.append(k_ellipsis);
    size_t from_byte = skip_chars(line, 0, start);
    size_t to_byte = skip_chars(line, from_byte, end - start);
    hit.snippet.append(line.substr(from_byte, to_byte - from_byte));
    if (end < chars.size())
        hit.snippet.append(k_ellipsis);

    Spans visible;
    for (auto const& span : spans) {
        if (span.from < end && span.to > start)
            visible.push_back({ std::max(span.from, start), std::min(span.to, end) });
    }
    hit.ranges = to_utf16_ranges(chars, visible, start, cut_before ? 1 : 0);
}

// Folds the note's text, made NFC first where it may not be; false when
// the text is not UTF-8.
bool fold_text(NoteScratch& scratch)
{
    // One pass checks, and folds, the text that needs no normalising.
    switch (fold_note_text(scratch.text, scratch.folded)) {
    case FoldOutcome::Folded:
        break;
    case FoldOutcome::NotUtf8:
        return false;
    case FoldOutcome::MayNotBeNfc:
        if (!is_valid_utf8(scratch.text))
            return false;
        scratch.nfc = to_nfc(scratch.text);
        scratch.text = scratch.nfc;
        fold_case_into(scratch.text, scratch.folded);
        break;
    }
    scratch.folded_ready = true;
    return true;
}

// A note that holds every term, with its ranking keys, before anything is
// copied out of the walk's blocks: most hits of a common word never make a
// thread's best.
struct Match {
    bool in_title = false;
    uint64_t mtime = 0;
    NoteCandidate const* candidate = nullptr;
};

// Whether a match ranks before a kept hit, as ranks_before would have them.
bool match_ranks_before(Match const& a, SearchHit const& b)
{
    if (a.in_title != b.in_title)
        return a.in_title;
    if (a.mtime != b.mtime)
        return a.mtime > b.mtime;
    if (int order = a.candidate->path.compare(b.path); order != 0)
        return order < 0;
    return a.candidate->walk_key() < b.walk_key;
}

SearchHit hit_of(Match const& match)
{
    auto const& candidate = *match.candidate;
    SearchHit hit;
    hit.path = std::string(candidate.path);
    hit.title = candidate.name().substr(0, candidate.name().size() - 3);
    hit.in_title = match.in_title;
    hit.mtime = match.mtime;
    hit.walk_key = candidate.walk_key();
    return hit;
}

// Whether the note holds every term, in its title or its text: a match
// whose spans and snippet are still to come (describe_hit), or nothing. Most notes are settled from their bytes as stored; only those the
// filters cannot judge are folded here.
std::optional<Match> match_note(fs::FileSystem& files, std::span<SearchTerm const> terms, std::span<TermFilter const> filters,
    NoteCandidate const& candidate, NoteScratch& scratch)
{
    candidate.file(scratch.file);
    // Looked at without following a link; a file that is not local is never
    // opened, so a search never starts a download.
    if (fs::content_can_be_remote()) {
        auto st = files.lstat(scratch.file);
        if (!st || st->type != fs::FileType::Regular || !fs::is_content_local(*st))
            return std::nullopt;
    }
    // The open checks again: the file may have been swapped for a link or a
    // FIFO since, and neither may be followed or waited on.
    fs::FileStat st;
    auto fd = open_found_note(files, candidate, scratch.name, scratch.file, &st);
    if (!fd)
        return std::nullopt;
    bool whole = read_whole(files, *fd, st.size, scratch);
    (void)files.close(*fd);
    if (!whole)
        return std::nullopt;

    scratch.text = std::string_view(scratch.bytes.data(), scratch.length);
    scratch.text.remove_prefix(bom_length(scratch.text));
    scratch.folded_ready = false;
    std::string_view title = candidate.name().substr(0, candidate.name().size() - 3);
    fold_case_into(title, scratch.folded_title);
    std::string_view folded_title = scratch.folded_title;

    bool in_title = true;
    bool must_fold = false;
    scratch.any_in_title = false;
    for (size_t i = 0; i < terms.size(); ++i) {
        if (contains(folded_title, terms[i].text)) {
            scratch.any_in_title = true;
            continue;
        }
        in_title = false;
        switch (filters[i].presence(scratch.text)) {
        case Presence::Absent:
            return std::nullopt;
        case Presence::Present:
            break;
        case Presence::Unknown:
            must_fold = true;
            break;
        }
    }
    if (must_fold) {
        if (!fold_text(scratch))
            return std::nullopt;
        for (auto const& term : terms) {
            if (!contains(folded_title, term.text) && !contains(scratch.folded, term.text))
                return std::nullopt;
        }
    } else if (!is_valid_utf8(scratch.text)) {
        return std::nullopt;
    }

    return Match { in_title, mtime_millis(st.mtime), &candidate };
}

// The title's spans, the line and the snippet of the hit that match_note
// just found in `scratch`.
void describe_hit(std::span<SearchTerm const> terms, NoteScratch& scratch, SearchHit& hit)
{
    // The text was checked when it matched: folding it cannot fail.
    if (!scratch.folded_ready && !fold_text(scratch))
        return;
    std::string_view text = scratch.text;
    std::string_view folded = scratch.folded;
    if (scratch.any_in_title) {
        std::u32string title_chars = code_points(hit.title);
        hit.title_ranges = to_utf16_ranges(title_chars, find_term_ranges(code_points(scratch.folded_title), terms), 0, 0);
    }
    if (auto chosen = choose_line(text, folded, terms, scratch)) {
        auto const& line = scratch.text_lines[*chosen];
        auto const& folded_line = scratch.folded_lines[*chosen];
        build_snippet(text.substr(line.start, line.end - line.start),
            folded.substr(folded_line.start, folded_line.end - folded_line.start), terms, hit);
        hit.line = *chosen + 1;
    }
}

// What one search thread keeps: its scratch buffers, how many hits it
// found, and the best of them as a heap whose front ranks last. Only a hit
// that makes this thread's best gets its spans and snippet worked out: the
// answer keeps at most `limit` hits, and those are among the best of the
// thread that found them.
struct SearchLane {
    NoteScratch scratch;
    size_t found = 0;
    std::vector<SearchHit> best;
};

nlohmann::json hit_json(SearchHit const& hit)
{
    return {
        { "path", hit.path },
        { "title", hit.title },
        { "titleRanges", ranges_json(hit.title_ranges) },
        { "line", hit.line ? nlohmann::json(*hit.line) : nlohmann::json(nullptr) },
        { "snippet", hit.snippet },
        { "ranges", ranges_json(hit.ranges) },
    };
}

}

std::vector<SearchTerm> search_terms(std::string_view query)
{
    std::string folded = fold_case(to_nfc(is_valid_utf8(query) ? std::string(query) : decode_utf8_lossy(query)));
    std::vector<SearchTerm> terms;
    size_t piece = 0;
    auto cut = [&](size_t end) {
        if (end <= piece)
            return;
        std::string text = folded.substr(piece, end - piece);
        std::u32string chars = code_points(text);
        terms.push_back({ std::move(text), std::move(chars) });
    };
    for (size_t offset = 0; offset < folded.size();) {
        size_t at = offset;
        if (is_text_space(next_code_point(folded, offset))) {
            cut(at);
            piece = offset;
        }
    }
    cut(folded.size());
    return terms;
}

Spans find_term_ranges(std::u32string_view chars, std::span<SearchTerm const> terms)
{
    Spans spans;
    for (auto const& term : terms) {
        size_t length = term.chars.size();
        if (length == 0 || length > chars.size())
            continue;
        for (size_t n = 0; n + length <= chars.size();) {
            if (chars.compare(n, length, term.chars) == 0) {
                spans.push_back({ n, n + length });
                n += length;
            } else {
                ++n;
            }
        }
    }
    std::sort(spans.begin(), spans.end(), [](Span const& a, Span const& b) {
        return a.from != b.from ? a.from < b.from : a.to < b.to;
    });
    return spans;
}

Spans to_utf16_ranges(std::u32string_view chars, Spans const& spans, size_t window_start, size_t prefix)
{
    // units[i]: UTF-16 units from window_start up to character window_start + i.
    size_t reach = window_start;
    for (auto const& span : spans)
        reach = std::max(reach, span.to);
    std::vector<size_t> units(reach - window_start + 1, 0);
    for (size_t i = window_start; i < reach; ++i)
        units[i - window_start + 1] = units[i - window_start] + (chars[i] > 0xFFFF ? 2 : 1);

    Spans out;
    for (auto const& span : spans) {
        size_t from = prefix + units[span.from - window_start];
        size_t to = prefix + units[span.to - window_start];
        if (!out.empty() && out.back().to >= from) {
            out.back().to = std::max(out.back().to, to);
            continue;
        }
        out.push_back({ from, to });
    }
    return out;
}

std::vector<LineRange> split_lines(std::string_view text)
{
    std::vector<LineRange> lines;
    char const* data = text.data();
    size_t const size = text.size();
    size_t start = 0;
    if (std::memchr(data, '\r', size) == nullptr) {
        while (start <= size) {
            auto const* found = static_cast<char const*>(std::memchr(data + start, '\n', size - start));
            size_t end = found ? static_cast<size_t>(found - data) : size;
            lines.push_back({ start, end });
            if (!found)
                break;
            start = end + 1;
        }
        return lines;
    }
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n' && data[i] != '\r')
            continue;
        lines.push_back({ start, i });
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back({ start, size });
    return lines;
}

bool ranks_before(SearchHit const& a, SearchHit const& b)
{
    if (a.in_title != b.in_title)
        return a.in_title;
    if (a.mtime != b.mtime)
        return a.mtime > b.mtime;
    if (int order = a.path.compare(b.path); order != 0)
        return order < 0;
    return a.walk_key < b.walk_key;
}

void sort_hits(std::vector<SearchHit>& hits)
{
    std::sort(hits.begin(), hits.end(), ranks_before);
}

Result<SearchResult> search_notes(Workspace const& workspace, SearchArgs const& args, WorkerThreading const& threading)
{
    TRY_VOID(require_root(workspace));
    size_t limit = static_cast<size_t>(std::min(args.limit.value_or(k_default_search_limit), k_max_search_limit));
    auto terms = search_terms(args.query);
    if (terms.empty())
        return SearchResult {};

    std::vector<TermFilter> filters;
    filters.reserve(terms.size());
    for (auto const& term : terms)
        filters.emplace_back(term.text);

    auto& files = workspace.fs();
    std::vector<SearchLane> lanes;
    NoteWorkers workers(threading, [&](size_t lane, NoteCandidate const& candidate) {
        auto& own = lanes[lane];
        auto match = match_note(files, terms, filters, candidate, own.scratch);
        if (!match)
            return;
        ++own.found;
        if (own.best.size() == limit && (limit == 0 || !match_ranks_before(*match, own.best.front())))
            return;
        auto hit = hit_of(*match);
        describe_hit(terms, own.scratch, hit);
        own.best.push_back(std::move(hit));
        std::push_heap(own.best.begin(), own.best.end(), ranks_before);
        if (own.best.size() > limit) {
            std::pop_heap(own.best.begin(), own.best.end(), ranks_before);
            own.best.pop_back();
        }
    });
    lanes.resize(workers.lanes());
    workers.walk(files, workspace.root);
    if (auto failed = workers.first_failed_folder())
        return fail(io_error(failed->error));

    SearchResult result;
    size_t found = 0;
    // A lane that failed (out of memory, say) gives up its hits; the other
    // lanes answered for the notes it did not take.
    for (size_t lane = 0; lane < lanes.size(); ++lane) {
        if (workers.failure(lane))
            continue;
        found += lanes[lane].found;
        std::move(lanes[lane].best.begin(), lanes[lane].best.end(), std::back_inserter(result.hits));
    }
    result.truncated = found > limit;
    // The order is total, so ranking only the kept hits answers the same.
    if (result.truncated) {
        std::partial_sort(result.hits.begin(), result.hits.begin() + static_cast<std::ptrdiff_t>(limit), result.hits.end(), ranks_before);
        result.hits.resize(limit);
    } else {
        sort_hits(result.hits);
    }
    return result;
}

nlohmann::json ranges_json(Spans const& spans)
{
    auto out = nlohmann::json::array();
    for (auto const& span : spans)
        out.push_back({ span.from, span.to });
    return out;
}

nlohmann::json search_result_json(SearchResult const& result)
{
    auto hits = nlohmann::json::array();
    for (auto const& hit : result.hits)
        hits.push_back(hit_json(hit));
    return { { "hits", std::move(hits) }, { "truncated", result.truncated } };
}

}
