// The export job runner against the fake desktop: a scripted page and
// scripted snapshots, the fake clock moved by hand for the deadlines.

#include <atomic>
#include <deque>
#include <thread>

#include <gmock/gmock.h>

#include "app/export/job.hpp"
#include "app/platform/fake/fake_platform.hpp"

namespace qm::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// What one snapshot does when it is asked for.
struct SnapshotStep {
    // Bytes answers with its text plus the request's 1-based number, Message answers with an
    // error, Drop lets the slot go unanswered when take returns, and Hold keeps the slot so that
    // no answer comes until the test sends one.
    enum Kind { Bytes, Message, Drop, Hold } kind = Bytes;
    std::string text;
};

// Stands in for the platform's page capture. Each take records its request and uses up the front
// of the script; once the script is empty, every further request answers as Bytes "page". Three
// unscripted requests therefore answer "page1", "page2" and "page3".
class ScriptedSnapshots final : public PageSnapshots {
public:
    void take(SnapshotRequest const& request, SnapshotSlot slot) override
    {
        requests.push_back(request);
        // A default-built SnapshotStep is Bytes with empty text, so a `{}` script entry answers
        // only with the request number, such as "1".
        SnapshotStep step = script.empty() ? SnapshotStep { SnapshotStep::Bytes, "page" } : script.front();
        if (!script.empty())
            script.pop_front();
        switch (step.kind) {
        case SnapshotStep::Bytes:
            // The request was pushed first, so requests.size() already counts this one and
            // numbering starts at 1.
            slot->send(step.text + std::to_string(requests.size()));
            break;
        case SnapshotStep::Message:
            slot->send(tl::unexpected(step.text));
            break;
        // The slot is destroyed unanswered when take returns; the SnapshotDropped case expects the
        // job to fail with "the page capture was dropped".
        case SnapshotStep::Drop:
            break;
        case SnapshotStep::Hold:
            // Kept alive so the job waits and only its deadline can end the wait; FailsCleanly
            // later sends into these slots after the job has given up.
            held.push_back(std::move(slot));
            break;
        }
    }

    std::deque<SnapshotStep> script;
    std::vector<SnapshotRequest> requests;
    std::vector<SnapshotSlot> held;
};

// The test thread is the main thread: it runs what the job posts and plays
// the export page. The job runs on a thread of its own.
class ExportJobTest : public ::testing::Test {
public:
    // The progress callback takes the mutex so the test thread can copy the list in progress_seen
    // while the job is still adding to it.
    ExportDesk desk { main, clock, windows, snapshots, [this](ExportProgress p) {
                         std::lock_guard lock(progress_mutex);
                         progress.push_back(p);
                     },
        {} };

    // done is cleared before the thread starts, so a pump from an earlier job cannot end this
    // job's wait. The thread stores result before it sets done, and finish reads result only after
    // pump has seen done and join has returned.
    void start(ExportMode mode, std::string watermark = "")
    {
        done = false;
        job = std::thread([this, mode, watermark] {
            auto outcome = run_export_job(desk, exports, mode, "<html>note</html>", watermark);
            result.emplace(std::move(outcome));
            done = true;
        });
    }

    // Runs posted work until `until` holds; false after 20 s of real time.
    bool pump(std::function<bool()> const& until)
    {
        // The limit is on the real steady clock, not the fake one, so a hung job fails the test
        // after 20 s instead of blocking it.
        auto limit = std::chrono::steady_clock::now() + 20s;
        while (!until()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            // Sleeps only when no posted work ran, so queued work is drained without pauses and an
            // idle wait does not spin the CPU.
            if (main.run_pending() == 0)
                std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The first job of a fixture labels its window "export-1"; later jobs count up from there.
    bool window_made() { return windows.windows.contains("export-1"); }

    // Plays the page: its report, as the bridge hands it over.
    tl::expected<void, std::string> report(std::string const& args_json, std::string const& label = "export-1")
    {
        // Wraps the arguments in the bridge's envelope: report(R"({"ok":true})") delivers
        // {"args":{"ok":true}} for the window "export-1".
        return deliver_export_report(exports, label, "{\"args\":" + args_json + "}");
    }

    Result<ExportPages> finish()
    {
        // Posted work is pumped until the job ends, because the job waits on work that only this
        // thread runs.
        EXPECT_TRUE(pump([this] { return done.load(); })) << "the job never ended";
        job.join();
        return std::move(*result);
    }

    // Moves the clock on until the job gives up.
    Result<ExportPages> finish_by_deadline()
    {
        // Every check moves the fake clock on by 61 s while the posted work keeps running, so any
        // wait the job has on the fake clock soon passes its deadline.
        EXPECT_TRUE(pump([this] {
            clock.advance(61s);
            return done.load();
        }));
        job.join();
        return std::move(*result);
    }

    // Every path out of a job is expected to leave the same state: the window is gone, busy is
    // clear and no current job is left behind. current is read under its own mutex.
    void expect_cleaned_up(std::string const& label = "export-1")
    {
        EXPECT_FALSE(windows.windows.contains(label));
        EXPECT_FALSE(exports.busy.load());
        std::lock_guard lock(exports.current_job_mutex);
        EXPECT_FALSE(exports.current.has_value());
    }

    std::vector<ExportProgress> progress_seen()
    {
        std::lock_guard lock(progress_mutex);
        return progress;
    }

    // If a test stops early with the job still running, for example after a failed ASSERT, the
    // clock is moved on until the job gives up. Destroying a joinable std::thread would call
    // std::terminate.
    void TearDown() override
    {
        if (job.joinable()) {
            pump([this] {
                clock.advance(61s);
                return done.load();
            });
            job.join();
        }
    }

    fake::FakeMainThread main;
    fake::FakeClock clock;
    fake::FakeWindows windows;
    ScriptedSnapshots snapshots;
    Exports exports;
    std::mutex progress_mutex;
    std::vector<ExportProgress> progress;
    std::thread job;
    std::atomic<bool> done { false };
    std::optional<Result<ExportPages>> result;
};

TEST_F(ExportJobTest, PdfOfThreePagesCapturesEachColumnInOrderWithProgress)
{
    start(ExportMode::Pdf);
    ASSERT_TRUE(pump([this] { return window_made(); }));

    auto served = export_job_of(exports, "export-1");
    ASSERT_TRUE(served);
    // The job served to the page for PDF mode: an A4-sized 595 by 842 page with its margins, tiles
    // of 2000, a maximum height of 20000 and an empty watermark.
    EXPECT_EQ(served->dump(),
        R"({"html":"<html>note</html>","id":1,"maxHeight":20000.0,"mode":"pdf",)"
        R"("page":{"h":842.0,"margin":{"b":64.0,"l":56.0,"r":56.0,"t":64.0},"w":595.0},"tile":2000.0,"watermark":""})");
    EXPECT_EQ(export_job_of(exports, "main").error(), "no export job for this window");

    // The page reports 3 pages. The job then captures three snapshots, and any other fields in the
    // report are ignored.
    ASSERT_TRUE(report(R"({"id":1,"ok":true,"pages":3,"height":0,"headingFixes":2})"));
    // A second report is heard and changes nothing.
    ASSERT_TRUE(report(R"({"id":1,"ok":false,"error":"late"})"));
    auto pages = finish();

    ASSERT_TRUE(pages) << pages.error().message;
    EXPECT_THAT(pages->pages, ElementsAre("page1", "page2", "page3"));
    EXPECT_EQ(pages->page_count, 3u);
    ASSERT_EQ(snapshots.requests.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // PDF pages are laid out side by side as columns, each one page wide, so page i is taken
        // at x = 595·i; page 2 starts at x = 1190.
        EXPECT_EQ(snapshots.requests[i].rect, (PageRect { 595.0 * i, 0, 595, 842 }));
        EXPECT_EQ(snapshots.requests[i].mode, SnapshotMode::Vector);
        EXPECT_EQ(snapshots.requests[i].page, i);
        EXPECT_EQ(snapshots.requests[i].pages, 3u);
        EXPECT_EQ(snapshots.requests[i].label, "export-1");
    }
    // Progress is reported once before the first capture ({0,3}) and once after each capture,
    // ending at {3,3}.
    EXPECT_THAT(progress_seen(),
        ElementsAre(ExportProgress { 0, 3 }, ExportProgress { 1, 3 }, ExportProgress { 2, 3 }, ExportProgress { 3, 3 }));
    ASSERT_EQ(windows.export_windows.size(), 1u);
    auto const& made = windows.export_windows[0];
    EXPECT_EQ(made.page, "export.html");
    EXPECT_EQ(made.title, "Quillmere export");
    EXPECT_EQ(std::tie(made.width, made.height, made.zoom), std::make_tuple(595, 842, 1.0));
    // The window is excluded from the windows menu straight after it is made and is destroyed when
    // the job ends.
    EXPECT_THAT(windows.operations,
        ElementsAre("create_export_window export-1", "exclude_from_windows_menu export-1", "destroy_window export-1"));
    expect_cleaned_up();
    EXPECT_EQ(export_job_of(exports, "export-1").error(), "no export job for this window");
    // Once the job has ended, both the page's lookup and a late report are refused.
    EXPECT_EQ(report(R"({"ok":true,"pages":1})").error(), "no export job for this window");

    // The next job takes the next number.
    start(ExportMode::Cards, "mark");
    ASSERT_TRUE(pump([this] { return windows.windows.contains("export-2"); }));
    EXPECT_EQ((*export_job_of(exports, "export-2"))["watermark"], "mark");
    ASSERT_TRUE(report(R"({"ok":true,"pages":1})", "export-2"));
    ASSERT_TRUE(finish());
    // Cards are captured as raster snapshots in a 540 by 720 window at zoom 2.0, while PDF uses
    // vector snapshots at zoom 1.0.
    EXPECT_EQ(snapshots.requests.back().mode, SnapshotMode::Raster);
    EXPECT_EQ(std::tie(windows.export_windows[1].width, windows.export_windows[1].height, windows.export_windows[1].zoom),
        std::make_tuple(540, 720, 2.0));
    expect_cleaned_up("export-2");
}

TEST_F(ExportJobTest, LongImageIsCutIntoSlicesOfTwoThousand)
{
    // In long mode the window is one tile, 2000 tall, and the reported height sets how many slices
    // are taken.
    start(ExportMode::Long);
    ASSERT_TRUE(pump([this] { return window_made(); }));
    EXPECT_EQ(windows.export_windows[0].height, 2000);
    ASSERT_TRUE(report(R"({"ok":true,"pages":0,"height":4000.5})"));
    auto pages = finish();
    ASSERT_TRUE(pages);
    EXPECT_DOUBLE_EQ(pages->height, 4000.5);
    ASSERT_EQ(snapshots.requests.size(), 3u);
    EXPECT_EQ(snapshots.requests[0].rect, (PageRect { 0, 0, 540, 2000 }));
    EXPECT_EQ(snapshots.requests[1].rect, (PageRect { 0, 2000, 540, 2000 }));
    // A height of 4000.5 leaves 0.5 below the second slice, and that remainder gets a slice 1
    // tall; partial heights are rounded up, never dropped.
    EXPECT_EQ(snapshots.requests[2].rect, (PageRect { 0, 4000, 540, 1 }));
}

TEST_F(ExportJobTest, SecondJobWhileOneRunsFailsAtOnceAndDisturbsNothing)
{
    start(ExportMode::Pdf);
    ASSERT_TRUE(pump([this] { return window_made(); }));

    // Called on the test thread, which is also the main thread. It returns at once with an error
    // instead of waiting, so the running job and its window are untouched.
    auto second = run_export_job(desk, exports, ExportMode::Pdf, "x", "");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), (CommandError { "io", "an export is already running" }));
    EXPECT_TRUE(exports.busy.load());
    EXPECT_TRUE(export_job_of(exports, "export-1"));

    ASSERT_TRUE(report(R"({"ok":true,"pages":1})"));
    EXPECT_TRUE(finish());
    expect_cleaned_up();
}

// How a job fails, and that every failure leaves the same clean state.
struct FailureCase {
    std::string name;
    // Runs on the fixture before the job starts, to set a window failure or a snapshot script.
    std::function<void(ExportJobTest&)> arrange; // before the job starts
    std::optional<std::string> report;           // the page's report, once the window is there
    // When true, the case ends through the fake clock's deadline rather than by the job finishing
    // on its own.
    bool by_deadline = false;
    CommandError expected;
    // The progress the job should have reported before it failed, in order.
    std::vector<ExportProgress> progress;
};

// Test output names the case rather than dumping its bytes.
void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.name; }

class ExportJobFailures : public ExportJobTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(ExportJobFailures, FailsCleanly)
{
    auto const& c = GetParam();
    // A null arrange means the case needs no setup.
    if (c.arrange)
        c.arrange(*this);
    start(ExportMode::Pdf);
    // Cases with no report never wait for the window, which covers a window that was refused or a
    // page that stays silent.
    if (c.report) {
        ASSERT_TRUE(pump([this] { return window_made(); }));
        ASSERT_TRUE(report(*c.report));
    }
    auto outcome = c.by_deadline ? finish_by_deadline() : finish();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.expected);
    EXPECT_EQ(progress_seen(), c.progress);
    expect_cleaned_up();
    // A snapshot still running when its job gave up answers into nothing.
    for (auto& slot : snapshots.held)
        EXPECT_FALSE(slot->send(std::string("late")));
}

// The key "pages" is given twice; the job must refuse the report rather than keep either value.
std::string duplicate_pages = R"({"ok":true,"pages":1,"pages":2})";

// Each case is named after its name field. PageFailsWithEmptyText shows that a non-true ok counts
// as failure and that an empty error text is kept ("layout: ") rather than replaced with the
// default. SnapshotFails passes one capture ({1,3}) and then fails on the second.
INSTANTIATE_TEST_SUITE_P(Runner, ExportJobFailures,
    ::testing::Values(
        FailureCase { "WindowRefused", [](ExportJobTest& t) { t.windows.export_window_failure = "no display"; }, std::nullopt,
            false, { "io", "no display" }, {} },
        FailureCase { "PageNeverReports", nullptr, std::nullopt, true, { "timeout", "laying out the note took too long" }, {} },
        FailureCase { "PageFails", nullptr, R"({"ok":false,"error":"boom"})", false, { "io", "layout: boom" }, {} },
        FailureCase { "PageFailsSilently", nullptr, R"({"ok":false})", false, { "io", "layout: the layout failed" }, {} },
        FailureCase { "PageFailsWithEmptyText", nullptr, R"({"ok":"yes","error":""})", false, { "io", "layout: " }, {} },
        FailureCase { "PagesAsText", nullptr, R"({"ok":true,"pages":"3"})", false,
            { "io", R"(layout: invalid type: string "3", expected u64)" }, {} },
        FailureCase { "PagesTwice", nullptr, duplicate_pages, false, { "io", "layout: duplicate field `pages`" }, {} },
        FailureCase { "NoPages", nullptr, R"({"ok":true})", false, { "io", "the layout reported 0 pages" }, {} },
        FailureCase { "SnapshotFails", [](ExportJobTest& t) { t.snapshots.script = { {}, { SnapshotStep::Message, "print failed" } }; },
            R"({"ok":true,"pages":3})", false, { "io", "print failed" }, { { 0, 3 }, { 1, 3 } } },
        FailureCase { "SnapshotDropped", [](ExportJobTest& t) { t.snapshots.script = { { SnapshotStep::Drop, "" } }; },
            R"({"ok":true,"pages":2})", false, { "io", "the page capture was dropped" }, { { 0, 2 } } },
        FailureCase { "SnapshotNeverAnswers", [](ExportJobTest& t) { t.snapshots.script = { { SnapshotStep::Hold, "" } }; },
            R"({"ok":true,"pages":2})", true, { "timeout", "a page took too long" }, { { 0, 2 } } }),
    [](auto const& info) { return info.param.name; });

TEST_F(ExportJobTest, PageWindowClosedWithoutReportEndsTheWait)
{
    start(ExportMode::Pdf);
    ASSERT_TRUE(pump([this] { return window_made(); }));
    {
        std::lock_guard lock(exports.current_job_mutex);
        // Dropping the layout sender under the mutex plays a page window that closes without
        // reporting. The job fails at once with "the export window closed", without moving the
        // clock.
        exports.current->layout_tx.reset();
    }
    auto outcome = finish();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), (CommandError { "io", "the export window closed" }));
    expect_cleaned_up();
}

TEST_F(ExportJobTest, EndedEventLoopFailsTheJobWithoutHanging)
{
    // With the loop ended, nothing can be posted to the main thread, so the job must fail with
    // "io" and clear busy instead of waiting. No job thread is needed.
    main.end_loop();
    auto outcome = run_export_job(desk, exports, ExportMode::Pdf, "x", "");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code, "io");
    EXPECT_FALSE(exports.busy.load());
}

// The layout's report as the job reads it, and the rectangles it gives.
struct OutcomeCase {
    std::string payload;
    LayoutOutcome expected;
};

TEST(LayoutOutcome, ReadsReportsStrictly)
{
    // Only pages and height are decoded, and strictly: pages must be a whole non-negative JSON
    // integer (3.0 is refused), and height must be a number. When ok is not true, a string error
    // is passed on as it stands, and anything else gives "the layout failed", as does args that is
    // not an object.
    std::vector<OutcomeCase> cases = {
        { R"({"args":{"id":1,"ok":true,"pages":3,"height":0,"tall":1}})", Layout { 3, 0 } },
        { R"({"args":{"ok":true,"height":1234.5}})", Layout { 0, 1234.5 } },
        { R"({"args":{"ok":true,"pages":-1}})", tl::unexpected(std::string("invalid value: integer `-1`, expected u64")) },
        { R"({"args":{"ok":true,"pages":2.5}})", tl::unexpected(std::string("invalid type: floating point `2.5`, expected u64")) },
        { R"({"args":{"ok":true,"pages":3.0}})", tl::unexpected(std::string("invalid type: floating point `3.0`, expected u64")) },
        { R"({"args":{"ok":true,"height":"9"}})", tl::unexpected(std::string(R"(invalid type: string "9", expected f64)")) },
        { R"({"args":{"ok":true,"height":1,"height":2}})", tl::unexpected(std::string("duplicate field `height`")) },
        // Keys other than the two are never decoded, given twice or not.
        { R"({"args":{"ok":true,"tall":1,"tall":2,"pages":1}})", Layout { 1, 0 } },
        // A duplicate inside another member is not the report's.
        { R"({"args":{"ok":true,"x":{"pages":1,"pages":2},"pages":4}})", Layout { 4, 0 } },
        { R"({"args":{"ok":1,"error":"e"}})", tl::unexpected(std::string("e")) },
        { R"({"args":{"ok":false,"error":7}})", tl::unexpected(std::string("the layout failed")) },
        { R"({"args":[3,100]})", tl::unexpected(std::string("the layout failed")) },
    };
    for (auto const& c : cases)
        EXPECT_EQ(layout_outcome(c.payload), c.expected) << c.payload;
}

TEST(PageRects, LongHeightsAndPageCountsAtTheirLimits)
{
    auto slices = [](double height) { return page_rects(ExportMode::Long, { 0, height }); };
    // 3999.2 leaves 1999.2 below the first slice, which is rounded up to a full second slice of
    // 2000.
    EXPECT_EQ(slices(3999.2)->size(), 2u);
    EXPECT_EQ(slices(3999.2)->back(), (PageRect { 0, 2000, 540, 2000 }));
    // 20000 is accepted as ten full slices, while 20000.2 is too tall and is sent on to cards by
    // the "too_large" error.
    EXPECT_EQ(slices(20000)->size(), 10u);
    EXPECT_EQ(slices(20000.2).error(), (CommandError { "too_large", "the note is too long for one image; export it as cards" }));
    EXPECT_EQ(slices(0).error(), (CommandError { "io", "the layout reported a height of 0" }));
    EXPECT_EQ(slices(-3.5).error(), (CommandError { "io", "the layout reported a height of -3.5" }));
    // A height that is not finite is refused as "io", like zero and negative heights.
    EXPECT_EQ(slices(std::numeric_limits<double>::infinity()).error().code, "io");
    EXPECT_EQ(slices(std::nan("")).error().code, "io");

    // Cards accept 2000 pages. Card i sits at x = 540·i, so the second card starts at x = 540.
    EXPECT_EQ(page_rects(ExportMode::Cards, { 2000, 0 })->size(), 2000u);
    EXPECT_EQ(page_rects(ExportMode::Cards, { 2, 0 })->back(), (PageRect { 540, 0, 540, 720 }));
    EXPECT_EQ(page_rects(ExportMode::Pdf, { 2001, 0 }).error(), (CommandError { "io", "the layout reported 2001 pages" }));
}

}
}
