/*
 * Runs one export job from a worker thread. run_export_job claims the `busy` flag and publishes a
 * CurrentJob under its mutex. It asks the main thread for the export window, then waits under a
 * timeout for the page's first layout report, which deliver_export_report passes through the job's
 * oneshot. From the layout it computes page rectangles and requests one snapshot per rectangle on
 * the main thread, each with its own deadline, reporting progress after each. ExportJobGuard
 * undoes the job's state on every return after the claim.
 */
#include "app/export/job.hpp"

#include <fmt/format.h>

#include "app/events.hpp"

namespace qm::app {

namespace {

constexpr std::string_view k_loop_gone = "the application's event loop has ended";
constexpr std::string_view k_no_job = "no export job for this window";

// Runs `work` on the main thread and waits for its answer. A task released
// unrun (the loop ended meanwhile) answers with the loop's ending.
tl::expected<void, std::string> on_main(MainThread& main, std::function<tl::expected<void, std::string>()> work)
{
    // Both a refused post and a oneshot that ended without a value give the same loop-ended error.
    // Otherwise the result of `work` is passed back unchanged.
    auto [tx, rx] = make_oneshot<tl::expected<void, std::string>>();
    bool posted = main.post([work = std::move(work), tx = std::move(tx)]() mutable { tx.send(work()); });
    if (!posted)
        return tl::unexpected(std::string(k_loop_gone));
    auto outcome = rx.wait();
    if (outcome.end != OneshotEnd::Value)
        return tl::unexpected(std::string(k_loop_gone));
    return *outcome.value;
}

// The clean-up every job that claimed `busy` ends with, in this order: no
// current job, no window, then the next job may start.
class ExportJobGuard {
public:
    ExportJobGuard(ExportDesk& desk, Exports& exports, std::string label)
        : m_desk(desk)
        , m_exports(exports)
        , m_label(std::move(label))
    {
    }
    ExportJobGuard(ExportJobGuard const&) = delete;
    ExportJobGuard& operator=(ExportJobGuard const&) = delete;
    // Clearing `current` first makes a late call from the page find no job. The window is
    // destroyed while this thread waits on the main thread, and its outcome is ignored. `busy` is
    // released last, so no new job can start while the old window remains.
    ~ExportJobGuard()
    {
        {
            std::lock_guard lock(m_exports.current_job_mutex);
            m_exports.current.reset();
        }
        if (m_window_made)
            (void)on_main(m_desk.main, [&windows = m_desk.windows, label = m_label]() -> tl::expected<void, std::string> {
                windows.destroy_window(label);
                return {};
            });
        m_exports.busy.store(false);
    }

    // Destruction is asked for even when creation failed part way: the
    // factory may have made the window before its failure.
    void window_asked() { m_window_made = true; }

private:
    ExportDesk& m_desk;
    Exports& m_exports;
    std::string m_label;
    bool m_window_made = false;
};

// For example, Cards get zoom 2 and a page-high window, Long gets zoom 2 and a k_slice_height
// window, and Pdf gets zoom 1. The int casts drop any fractional size.
ExportWindowOptions window_options(ExportMode mode, std::string label)
{
    auto page = geometry_of(mode);
    // Pictures are taken at 2 device pixels per CSS pixel; a long image's
    // window is one snapshot slice high, so every slice is one snapshot.
    double zoom = mode == ExportMode::Pdf ? 1 : 2;
    double height = mode == ExportMode::Long ? k_slice_height : page.h;
    return { std::move(label), "export.html", "Quillmere export", static_cast<int>(page.w), static_cast<int>(height), zoom };
}

void report_progress(ExportDesk& desk, uint64_t done, uint64_t total)
{
    if (desk.progress)
        desk.progress({ done, total });
}

// The deadline is taken before posting, so time spent waiting in the main thread's queue counts
// against the page timeout.
Result<std::string> snapshot_one(ExportDesk& desk, SnapshotRequest request)
{
    auto [tx, rx] = make_oneshot<SnapshotResult>();
    auto slot = std::make_shared<SenderSlot<SnapshotResult>>(std::move(tx));
    auto deadline = desk.clock.now() + desk.timeouts.page;
    bool posted = desk.main.post([&snapshots = desk.snapshots, request = std::move(request), slot = std::move(slot)]() mutable {
        snapshots.take(request, std::move(slot));
    });
    if (!posted)
        return fail("io", std::string(k_loop_gone));
    auto outcome = rx.wait_until(desk.clock, deadline);
    switch (outcome.end) {
    case OneshotEnd::Deadline:
        return fail("timeout", "a page took too long");
    case OneshotEnd::Dropped:
        return fail("io", "the page capture was dropped");
    case OneshotEnd::Value:
        break;
    }
    // The value is itself a result: a capture that reported an error becomes an io failure
    // carrying its message.
    if (!*outcome.value)
        return fail("io", outcome.value->error());
    return std::move(**outcome.value);
}

}

Result<ExportPages> run_export_job(
    ExportDesk& desk, Exports& exports, ExportMode mode, std::string const& html, std::string const& watermark)
{
    // exchange returns the previous value. When it is true, another job holds the flag, and this
    // returns before any guard exists, leaving that job untouched.
    if (exports.busy.exchange(true))
        return fail("io", "an export is already running");

    // fetch_add returns the old count, so the first job gets id 1 and the label "export-1".
    uint64_t id = exports.job_counter.fetch_add(1) + 1;
    auto label = fmt::format("export-{}", id);
    // Built right after the claim, so every later return, including failures, runs the clean-up.
    ExportJobGuard guard(desk, exports, label);

    auto [layout_tx, layout_rx] = make_oneshot<LayoutOutcome>();
    {
        std::lock_guard lock(exports.current_job_mutex);
        // Published before the window exists, so the page's first export_job call already finds
        // its job.
        exports.current = CurrentJob { label, export_job_json(id, mode, html, watermark), std::move(layout_tx) };
    }

    // Marked before creation, so the window is destroyed even when creation fails part way.
    guard.window_asked();
    auto options = window_options(mode, label);
    auto made = on_main(desk.main, [&windows = desk.windows, options] { return windows.create_export_window(options); });
    if (!made)
        return fail("io", made.error());
    // Only a refused post is checked. The exclusion itself is not waited for.
    bool excluded = desk.main.post([&windows = desk.windows, label] { windows.exclude_from_windows_menu(label); });
    if (!excluded)
        return fail("io", std::string(k_loop_gone));

    // Dropped means the sender went away without sending, which ends the wait at once instead of
    // at the deadline.
    auto reported = layout_rx.wait_until(desk.clock, desk.clock.now() + desk.timeouts.layout);
    if (reported.end == OneshotEnd::Deadline)
        return fail("timeout", "laying out the note took too long");
    if (reported.end == OneshotEnd::Dropped)
        return fail("io", "the export window closed");
    if (!*reported.value)
        return fail("io", fmt::format("layout: {}", reported.value->error()));
    Layout layout = **reported.value;

    auto rects = TRY(page_rects(mode, layout));
    uint64_t total = rects.size();
    report_progress(desk, 0, total);

    ExportPages result { {}, layout.pages, layout.height };
    result.pages.reserve(rects.size());
    auto snapshot_mode = mode == ExportMode::Pdf ? SnapshotMode::Vector : SnapshotMode::Raster;
    for (size_t i = 0; i < rects.size(); ++i) {
        // Snapshots are taken one at a time. The first failure returns at once and drops the
        // earlier pages. For 3 rectangles, progress goes 0/3, 1/3, 2/3, 3/3.
        auto bytes = TRY(snapshot_one(desk, { label, snapshot_mode, rects[i], i, rects.size() }));
        result.pages.push_back(std::move(bytes));
        report_progress(desk, i + 1, total);
    }
    return result;
}

Result<ExportPages> run_export_job(App& app, ExportMode mode, std::string const& html, std::string const& watermark)
{
    auto const& platform = app.platform();
    auto* exports = app.state().get<Exports>();
    // Any missing service fails here, before `busy` is claimed. The timeouts stay at their
    // defaults of 60 seconds for the layout and 30 seconds per page.
    if (!exports || !platform.window_factory || !platform.page_snapshots || !platform.clock)
        return fail("internal", "the export is not set up in this program");
    ExportDesk desk { app.main(), *platform.clock, *platform.window_factory, *platform.page_snapshots,
        [&app](ExportProgress progress) {
            // A page that misses a step of the progress loses nothing else.
            (void)emit_to_main(app, "export-progress", { { "done", progress.done }, { "total", progress.total } });
        },
        {} };
    return run_export_job(desk, *exports, mode, html, watermark);
}

tl::expected<nlohmann::json, std::string> export_job_of(Exports& exports, std::string const& window_label)
{
    std::lock_guard lock(exports.current_job_mutex);
    if (!exports.current || exports.current->window_label != window_label)
        return tl::unexpected(std::string(k_no_job));
    // A copy of the job's JSON, taken while the mutex is held.
    return exports.current->job;
}

tl::expected<void, std::string> deliver_export_report(
    Exports& exports, std::string const& window_label, std::string_view payload_text)
{
    std::optional<OneshotSender<LayoutOutcome>> sender;
    {
        std::lock_guard lock(exports.current_job_mutex);
        if (!exports.current || exports.current->window_label != window_label)
            return tl::unexpected(std::string(k_no_job));
        // The swap moves the sender out under the lock and leaves layout_tx empty, so a later
        // report still succeeds but sends nothing. The send itself happens after the lock is
        // released.
        sender.swap(exports.current->layout_tx);
    }
    // Only the first report of a job counts; a later one is read for nothing.
    if (sender)
        sender->send(layout_outcome(payload_text));
    return {};
}

}
