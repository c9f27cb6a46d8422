/*
 * Runs the "search" command on real files laid out in a temporary folder and compares its answers.
 * A table of cases goes through dispatch, and its answer is turned into compact JSON or into "code
 * message" text. Further tests cover limits and truncation, failures injected through
 * FaultyFileSystem or a file system that throws, and answers that must stay the same however many
 * threads share the work. Every regular file gets k_base_time unless a case says otherwise, so the
 * ordering by time is set by the test.
 */
#include <cerrno>
#include <filesystem>
#include <new>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dispatch.hpp"
#include "search.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;
using test::TempDir;
using test::write_file;

// Cases add or take off seconds from this to order notes; notes that keep it tie and fall back to
// the next ranking key.
constexpr int64_t k_base_time = 1'700'000'000; // seconds; every file gets it unless told otherwise

// One thing for lay_out to create; `mtime` is applied only when `kind` is File.
struct NoteFile {
    enum class Kind {
        File,
        Link, // `content` is the target, relative to the link
        Fifo,
    };
    std::string path;
    std::string content;
    int64_t mtime = k_base_time;
    Kind kind = Kind::File;
};

// Access and modification times both get `seconds`; the nanoseconds are zero.
void set_mtime(std::string const& path, int64_t seconds)
{
    timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The root is created even for an empty list, so a case with no files still has a folder that
// exists.
void lay_out(std::string const& root, std::vector<NoteFile> const& files)
{
    std::filesystem::create_directories(root);
    for (auto const& file : files) {
        std::string path = root + "/" + file.path;
        // Nested paths such as "Sub/Deeper/c.md" need their folders made first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        switch (file.kind) {
        case NoteFile::Kind::File:
            write_file(path, file.content);
            set_mtime(path, file.mtime);
            break;
        case NoteFile::Kind::Link:
            // The link target is taken as given, relative to the link, and is not checked to
            // exist.
            ASSERT_EQ(::symlink(file.content.c_str(), path.c_str()), 0) << path;
            break;
        case NoteFile::Kind::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
            break;
        }
    }
}

// The settings file sits one level above the root, beside the notes folder rather than inside the
// folder that gets walked.
Workspace workspace_at(std::string root)
{
    Workspace ws;
    ws.root = std::move(root);
    ws.settings_path = ws.root + "/../settings.json";
    return ws;
}

// Success becomes the compact JSON dump, and failure becomes "code message"; these are the two
// forms that Case::expected is written in.
std::string answer(Workspace& ws, Json args)
{
    auto result = dispatch(ws, "search", std::move(args));
    return result ? result->dump() : result.error().code + " " + result.error().message;
}

std::string repeat(std::string_view piece, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Two hundred characters, longer than the snippet window, so the end of the line is always cut.
std::string const k_long_tail = repeat("z", 200);
std::string const k_bom = "\xEF\xBB\xBF";
std::string const k_acute = "\xCC\x81";          // U+0301, combining
std::string const k_script_a = "\xF0\x9D\x92\x9C"; // U+1D49C, two UTF-16 units
std::string const k_ellipsis = "\xE2\x80\xA6";

struct Case {
    std::string name;
    std::vector<NoteFile> files;
    Json args;
    std::string expected; // JSON, or "code message"
};

// Test output names the case rather than dumping its bytes.
void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

// Ranking in the table: a title hit comes first even when it is oldest ("b foo.md"), then newer
// notes; "Sub/a.md" and "a.md" share a time and are ordered by path, where "S" sorts before "a";
// "d.md", ten seconds older, comes last.
std::vector<Case> const& cases()
{
    // Snippet windows, traced: with 30 digits before "needle", the window keeps 20 units before
    // the match, the match, then 94 more, 120 in all, and the leading ellipsis counts one, so the
    // range is [21,27]. If the 20th unit back lands on a combining mark, the start moves back to
    // its base letter, giving 21 before and 93 after. An end that would split "q" from its mark
    // drops the "q". Ranges count UTF-16 units, so the character above U+FFFF puts "word" at
    // [2,6].
    static std::vector<Case> const table = {
        { "spaces_only_query",
            { { "a.md", "   " } },
            { { "query", " \t\xE3\x80\x80 " } },
            R"({"hits":[],"truncated":false})" },
        { "case_folding_of_accented_latin",
            { { "menu.md", "Menu: CAF\xC3\x89 au lait" }, { "other.md", "cafe" } },
            { { "query", "Caf\xC3\xA9" } },
            R"({"hits":[{"path":"menu.md","title":"menu","titleRanges":[],"line":1,"snippet":"Menu: CAFÉ au lait","ranges":[[6,10]]}],"truncated":false})" },
        { "decomposed_title_matches_and_comes_back_composed",
            { { "Cafe" + k_acute + ".md", "" } },
            { { "query", "CAF\xC3\x89" } },
            R"({"hits":[{"path":"Café.md","title":"Café","titleRanges":[[0,4]],"line":null,"snippet":"","ranges":[]}],"truncated":false})" },
        { "decomposed_text_is_composed_before_matching",
            { { "n.md", "un cafe" + k_acute + " noir" } },
            { { "query", "caf\xC3\xA9" } },
            R"({"hits":[{"path":"n.md","title":"n","titleRanges":[],"line":1,"snippet":"un café noir","ranges":[[3,7]]}],"truncated":false})" },
        { "fullwidth_letters_and_digits_fold_to_ascii",
            { { "a.md", "x ab1", k_base_time + 1 }, { "b.md", "AB1" } },
            { { "query", "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\x91" } },
            R"({"hits":[{"path":"a.md","title":"a","titleRanges":[],"line":1,"snippet":"x ab1","ranges":[[2,5]]},
                        {"path":"b.md","title":"b","titleRanges":[],"line":1,"snippet":"AB1","ranges":[[0,3]]}],"truncated":false})" },
        { "sharp_s_does_not_match_ss",
            { { "n.md", "STRASSE" } },
            { { "query", "\xC3\x9F" } },
            R"({"hits":[],"truncated":false})" },
        { "sigma_does_not_match_final_sigma",
            { { "n.md", "\xCF\x82" } },
            { { "query", "\xCF\x83" } },
            R"({"hits":[],"truncated":false})" },
        { "i_does_not_match_dotted_capital_i",
            { { "n.md", "\xC4\xB0" } },
            { { "query", "i" } },
            R"({"hits":[],"truncated":false})" },
        // U+023A folds to U+2C65, two bytes to three: spans must come from
        // characters, not from byte offsets in the folded text.
        { "folding_that_grows_bytes_keeps_spans_right",
            { { "n.md", "\xC8\xBA\xC8\xBA and \xC8\xBE!" } },
            { { "query", "\xE2\xB1\xA5 \xE2\xB1\xA6!" } },
            R"({"hits":[{"path":"n.md","title":"n","titleRanges":[],"line":1,"snippet":"ȺȺ and Ⱦ!","ranges":[[0,2],[7,9]]}],"truncated":false})" },
        { "character_above_ffff_counts_two_units",
            { { "n.md", k_script_a + "word" } },
            { { "query", "WORD" } },
            R"({"hits":[{"path":"n.md","title":"n","titleRanges":[],"line":1,"snippet":"𝒜word","ranges":[[2,6]]}],"truncated":false})" },
        { "long_line_is_cut_to_a_window_around_the_match",
            { { "n.md", repeat("0123456789", 3) + "needle" + k_long_tail } },
            { { "query", "needle" } },
            R"({"hits":[{"path":"n.md","title":"n","titleRanges":[],"line":1,"snippet":")" + k_ellipsis + "0123456789" + "0123456789" + "needle" + repeat("z", 94) + k_ellipsis
                + R"(","ranges":[[21,27]]}],"truncated":false})" },
        { "window_start_moves_back_over_a_combining_mark",
            { { "n.md", repeat("x", 9) + "q" + k_acute + repeat("y", 19) + "needle" + k_long_tail } },
            { { "query", "needle" } },
            R"({"hits":[{"path":"n.md","title":"n","titleRanges":[],"line":1,"snippet":")" + k_ellipsis + "q" + k_acute + repeat("y", 19) + "needle" + repeat("z", 93) + k_ellipsis
                + R"(","ranges":[[22,28]]}],"truncated":false})" },
        { "window_end_moves_back_off_a_combining_mark",
            { { "n.md", "needle" + repeat("x", 113) + "q" + k_acute + "tail" } },
            { { "query", "needle" } },
            R"({"hits":[{"path":"n.md","title":"n","titleRanges":[],"line":1,"snippet":"needle)" + repeat("x", 113) + k_ellipsis
                + R"(","ranges":[[0,6]]}],"truncated":false})" },
        { "body_line_beats_a_front_matter_line_with_more_terms",
            { { "a.md", "---\ntags: alpha beta\n---\nfirst\nalpha here\n" }, { "b.md", "---\ntags: alpha beta\n---\nbody\n" } },
            { { "query", "alpha beta" } },
            R"({"hits":[{"path":"a.md","title":"a","titleRanges":[],"line":5,"snippet":"alpha here","ranges":[[0,5]]},
                        {"path":"b.md","title":"b","titleRanges":[],"line":2,"snippet":"tags: alpha beta","ranges":[[6,11],[12,16]]}],"truncated":false})" },
        { "more_terms_beat_an_earlier_line",
            { { "n.md", "bar\nfoo bar\nbar foo\n" } },
            { { "query", "foo bar" } },
            R"({"hits":[{"path":"n.md","title":"n","titleRanges":[],"line":2,"snippet":"foo bar","ranges":[[0,3],[4,7]]}],"truncated":false})" },
        { "a_repeated_term_counts_each_time",
            { { "n.md", "foo\nbar baz\n" } },
            { { "query", "foo foo bar baz" } },
            R"({"hits":[{"path":"n.md","title":"n","titleRanges":[],"line":1,"snippet":"foo","ranges":[[0,3]]}],"truncated":false})" },
        { "each_line_break_ends_one_line_after_the_bom",
            { { "n.md", k_bom + "a\r\nb\rc\n\nthe needle\r\n" } },
            { { "query", "needle" } },
            R"({"hits":[{"path":"n.md","title":"n","titleRanges":[],"line":5,"snippet":"the needle","ranges":[[4,10]]}],"truncated":false})" },
        { "title_and_text_terms_combine",
            { { "foo.md", "x\nbar here\nbar" } },
            { { "query", "foo bar" } },
            R"({"hits":[{"path":"foo.md","title":"foo","titleRanges":[[0,3]],"line":2,"snippet":"bar here","ranges":[[0,3]]}],"truncated":false})" },
        { "overlapping_title_spans_merge",
            { { "abc.md", "" } },
            { { "query", "ab bc" } },
            R"({"hits":[{"path":"abc.md","title":"abc","titleRanges":[[0,3]],"line":null,"snippet":"","ranges":[]}],"truncated":false})" },
        { "ranking_title_then_newer_then_path",
            {
                { "d.md", "foo", k_base_time - 10 },
                { "c.md", "foo" },
                { "b foo.md", "nothing", k_base_time - 100 },
                { "Sub/a.md", "foo" },
                { "a.md", "foo" },
            },
            { { "query", "foo" } },
            R"({"hits":[{"path":"b foo.md","title":"b foo","titleRanges":[[2,5]],"line":null,"snippet":"","ranges":[]},
                        {"path":"Sub/a.md","title":"a","titleRanges":[],"line":1,"snippet":"foo","ranges":[[0,3]]},
                        {"path":"a.md","title":"a","titleRanges":[],"line":1,"snippet":"foo","ranges":[[0,3]]},
                        {"path":"c.md","title":"c","titleRanges":[],"line":1,"snippet":"foo","ranges":[[0,3]]},
                        {"path":"d.md","title":"d","titleRanges":[],"line":1,"snippet":"foo","ranges":[[0,3]]}],"truncated":false})" },
        { "never_hits_links_bad_utf8_hidden_assets_or_other_names",
            {
                { "real.md", "needle" },
                { "link.md", "real.md", k_base_time, NoteFile::Kind::Link },
                { "pipe.md", "", k_base_time, NoteFile::Kind::Fifo },
                { "bad.md", "needle \xFF" },
                { ".git/h.md", "needle" },
                { "Sub/assets/p.md", "needle" },
                { "x.markdown", "needle" },
                { "needle.txt", "needle" },
            },
            { { "query", "needle" } },
            R"({"hits":[{"path":"real.md","title":"real","titleRanges":[],"line":1,"snippet":"needle","ranges":[[0,6]]}],"truncated":false})" },
        { "limit_zero_with_matches_is_truncated",
            { { "a.md", "x" } },
            { { "query", "x" }, { "limit", 0 } },
            R"({"hits":[],"truncated":true})" },
        { "limit_zero_without_matches_is_not",
            { { "a.md", "x" } },
            { { "query", "y" }, { "limit", 0 } },
            R"({"hits":[],"truncated":false})" },
        { "negative_limit_is_refused",
            {},
            { { "query", "x" }, { "limit", -1 } },
            "invalid_args invalid value: integer `-1`, expected u64" },
        { "fractional_limit_is_refused",
            {},
            { { "query", "x" }, { "limit", 2.0 } },
            "invalid_args invalid type: floating point `2.0`, expected u64" },
    };
    // With limit 0, "truncated" is true only when something matched. Negative and fractional
    // limits are refused as invalid_args, with the argument parser's wording.
    return table;
}

// One test per table entry, each given its Case as the parameter.
class SearchExamples : public ::testing::TestWithParam<Case> { };

TEST_P(SearchExamples, Answer)
{
    auto const& c = GetParam();
    TempDir dir;
    lay_out(dir / "Notes", c.files);
    auto ws = workspace_at(dir / "Notes");
    std::string expected = c.expected;
    // The expected JSON is parsed and dumped again, so the spacing of the raw strings matches
    // answer's compact dump; "code message" texts do not parse and are compared as written.
    if (auto parsed = Json::parse(expected, nullptr, false); !parsed.is_discarded())
        expected = parsed.dump();
    EXPECT_EQ(answer(ws, c.args), expected);
}

// The case name becomes the test name, so each name has to be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Search, SearchExamples, ::testing::ValuesIn(cases()),
    [](auto const& info) { return info.param.name; });

TEST(Search, LimitsCapAndTruncate)
{
    TempDir dir;
    std::vector<NoteFile> files;
    // 510 notes, each one second newer than the one before, all holding "match".
    for (int i = 0; i < 510; ++i)
        files.push_back({ fmt::format("n{:03}.md", i), "match", k_base_time + i });
    lay_out(dir / "Notes", files);
    auto ws = workspace_at(dir / "Notes");

    struct Limit {
        Json args;
        size_t hits;
        bool truncated;
    };
    // No limit gives 50 hits; 1000 and 510 are both capped at 500, and "truncated" stays true
    // because more matched. "n00" matches only the titles n000 to n009, ten notes, so a limit of
    // 10 returns all of them and is not truncated.
    Limit const limits[] = {
        { { { "query", "match" } }, 50, true },
        { { { "query", "match" }, { "limit", 1000 } }, 500, true },
        { { { "query", "match" }, { "limit", 510 } }, 500, true },
        { { { "query", "match" }, { "limit", 7 } }, 7, true },
        { { { "query", "n00" }, { "limit", 10 } }, 10, false },
    };
    for (auto const& limit : limits) {
        auto result = dispatch(ws, "search", limit.args);
        ASSERT_TRUE(result) << limit.args.dump();
        EXPECT_EQ((*result)["hits"].size(), limit.hits) << limit.args.dump();
        EXPECT_EQ((*result)["truncated"], limit.truncated) << limit.args.dump();
    }
    // The newest notes rank first, so the kept ones are the last written.
    auto first = dispatch(ws, "search", { { "query", "match" } });
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["hits"][0]["path"], "n509.md");
    // Newest first: n509 is the first hit, and the 50th is 509 - 49 = n460.
    EXPECT_EQ((*first)["hits"][49]["path"], "n460.md");
}

TEST(Search, RootAndWalkFailuresAnswerNoHits)
{
    TempDir dir;
    auto missing = workspace_at(dir / "Notes");
    // A missing root is an error that names the path, not an empty answer.
    EXPECT_EQ(answer(missing, { { "query", "x" } }), "workspace_missing " + (dir / "Notes") + " does not exist");

    lay_out(dir / "Notes", { { "a.md", "x" }, { "Sub/b.md", "x" }, { "Sub/Deeper/c.md", "x" } });
    auto ws = workspace_at(dir / "Notes");
    test::FaultyFileSystem faulty;
    ws.files = &faulty;
    // Failing any one of the three folder listings turns the whole search into an io error instead
    // of a partial answer.
    for (int listing : { 1, 2, 3 }) {
        faulty.fail_nth(test::FaultyFileSystem::Call::ListDir, listing, EACCES);
        EXPECT_EQ(answer(ws, { { "query", "x" } }), "io Permission denied (os error 13)") << listing;
    }
    // The walk fails after the threads have started on the first folder's notes.
    {
        // 140 notes split across two folders, enough for the threaded path.
        TempDir big;
        std::vector<NoteFile> files;
        for (int i = 0; i < 70; ++i) {
            files.push_back({ fmt::format("A/n{}.md", i), "x" });
            files.push_back({ fmt::format("B/n{}.md", i), "x" });
        }
        lay_out(big / "Notes", files);
        auto parallel = workspace_at(big / "Notes");
        parallel.files = &faulty;
        faulty.fail_nth(test::FaultyFileSystem::Call::ListDir, 3, EACCES);
        // Eight processors are asked for, so worker threads are already running when the third
        // listing fails.
        auto failed = search_notes(parallel, SearchArgs { "x", std::nullopt }, { .processors = 8 });
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, "io");
    }
    // A note that cannot be opened is left out; the rest still answer.
    faulty.fail_nth(test::FaultyFileSystem::Call::Open, 1, EACCES);
    auto result = search_notes(ws, SearchArgs { "x", std::nullopt });
    ASSERT_TRUE(result);
    // Only the one note whose open failed is dropped, leaving two of the three.
    EXPECT_EQ(result->hits.size(), 2u);
}

// Two hundred notes, enough for the parallel path, with equal and distinct
// times, title hits, front matter, CRLF, BOMs, accents and two names that
// differ on disk but share one NFC path.
void lay_out_mixed_library(std::string const& root)
{
    // Worked example: note 4 goes in "F4/" as "note 4.md", with a BOM and no front matter, and
    // keeps k_base_time like every fourth note, so ties are common. Every note ends with "alpha
    // beta gamma" and the character above U+FFFF, so each query has many hits.
    std::vector<NoteFile> files;
    for (int i = 0; i < 200; ++i) {
        std::string folder = i % 3 == 0 ? "" : fmt::format("F{}/", i % 7);
        std::string name = i % 11 == 0 ? fmt::format("Alpha {}.md", i) : fmt::format("note {}.md", i);
        std::string text;
        if (i % 5 == 0)
            text += "---\ntitle: alpha\n---\n";
        if (i % 4 == 0)
            text = k_bom + text;
        text += fmt::format("Line one of {}\r\n", i);
        text += i % 2 ? "an ALPHA and a beta\n" : "only Beta here\n";
        text += i % 3 ? "Caf\xC3\xA9 alpha\n" : "cafe" + k_acute + "\n";
        text += repeat("filler ", static_cast<size_t>(i % 30)) + "alpha beta gamma " + k_script_a + "\n";
        files.push_back({ folder + name, text, k_base_time + (i % 4 == 0 ? 0 : i) });
    }
    // These two names differ on disk but share one NFC path; their texts differ, and "name"
    // matches only these two.
    files.push_back({ "\xC3\xA9t\xC3\xA9.md", "alpha composed name" });
    files.push_back({ "e" + k_acute + "te" + k_acute + ".md", "alpha decomposed name" });
    lay_out(root, files);
}

// Calls search_notes directly so that the threading can be chosen; a failure is recorded and gives
// an empty string, which then fails any comparison.
std::string search_json(Workspace const& ws, std::string query, WorkerThreading const& threading, uint64_t limit = 500)
{
    auto result = search_notes(ws, SearchArgs { std::move(query), limit }, threading);
    EXPECT_TRUE(result);
    return result ? search_result_json(*result).dump() : std::string();
}

TEST(Search, AnswerDoesNotDependOnHowThreadsSplitTheWork)
{
    TempDir dir;
    lay_out_mixed_library(dir / "Notes");
    auto ws = workspace_at(dir / "Notes");
    for (std::string query : { "alpha", "alpha beta", "caf\xC3\xA9", "\xF0\x9D\x92\x9C" }) {
        // The single-thread answer is the reference; needing more than ten hits keeps the
        // comparisons below from being trivially equal.
        std::string const single = search_json(ws, query, { .processors = 1 });
        EXPECT_GT(Json::parse(single)["hits"].size(), 10u) << query;
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(search_json(ws, query, { .processors = 8 }), single) << query;
        // Threads that cannot start leave their share to the calling thread.
        EXPECT_EQ(search_json(ws, query, { .processors = 8, .startable = 0 }), single) << query;
        EXPECT_EQ(search_json(ws, query, { .processors = 8, .startable = 3 }), single) << query;
        // Each thread keeps only its best hits: the best of all stay the same.
        for (uint64_t limit : { 0, 1, 7 }) {
            std::string const few = search_json(ws, query, { .processors = 1 }, limit);
            auto const all = Json::parse(single)["hits"];
            // A limited answer must be the first `limit` hits of the full one; for example, limit
            // 7 gives the seven best out of the 500.
            EXPECT_EQ(Json::parse(few)["hits"], Json(all.begin(), all.begin() + static_cast<ptrdiff_t>(limit))) << query;
            EXPECT_EQ(search_json(ws, query, { .processors = 8 }, limit), few) << query << " " << limit;
        }
    }

    // Both spellings of "été.md" answer, the one walked first first.
    auto both = Json::parse(search_json(ws, "name", { .processors = 8 }));
    ASSERT_EQ(both["hits"].size(), 2u);
    // Both notes report the same NFC path, and the snippets tell them apart.
    EXPECT_EQ(both["hits"][0]["path"], both["hits"][1]["path"]);
    EXPECT_NE(both["hits"][0]["snippet"], both["hits"][1]["snippet"]);
}

// Throws where a real failure could, as an allocation would.
class ThrowingFileSystem : public fs::ForwardingFileSystem {
public:
    explicit ThrowingFileSystem(std::string poisoned)
        : ForwardingFileSystem(fs::system_fs())
        , m_poisoned(std::move(poisoned))
    {
    }

    // Throws before any real open, so no descriptor is made for the poisoned path.
    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        if (path.ends_with(m_poisoned))
            throw std::bad_alloc();
        return m_inner.open(path, flags, mode);
    }

private:
    std::string m_poisoned;
};

TEST(Search, AWorkerThatFailsGivesUpOnlyItsOwnHits)
{
    TempDir dir;
    std::vector<NoteFile> files;
    for (int i = 0; i < 100; ++i)
        files.push_back({ fmt::format("n{:02}.md", i), "match" });
    lay_out(dir / "Notes", files);
    auto ws = workspace_at(dir / "Notes");
    // Opening "n42.md" throws inside whichever worker takes that note.
    ThrowingFileSystem throwing("/n42.md");
    ws.files = &throwing;

    auto single = search_notes(ws, SearchArgs { "match", 500 }, { .processors = 1 });
    ASSERT_TRUE(single);
    // With one thread, the single worker loses all its hits, yet the search still succeeds with an
    // empty list.
    EXPECT_TRUE(single->hits.empty());

    auto parallel = search_notes(ws, SearchArgs { "match", 500 }, { .processors = 8 });
    ASSERT_TRUE(parallel);
    // With eight threads, only the share of the worker that threw is lost; the other workers' hits
    // remain, and none of them is n42.
    EXPECT_LT(parallel->hits.size(), 100u);
    for (auto const& hit : parallel->hits)
        EXPECT_NE(hit.path, "n42.md");
}

}
}
