/*
 * Makes page images from hidden export web views in two ways. A raster request scrolls the page
 * with a script and reads back where it really scrolled. It then snapshots the visible region and
 * cuts the requested rectangle out as a PNG. Any other request prints through the virtual printer
 * that writes PDF into a per-label job folder, up to k_pages_per_print pages per print. The result
 * is split into one-page PDFs, and the extra pages stay in the Job to answer later requests
 * without printing. forget() or destruction deletes a Job, which cancels its pending snapshots,
 * removes its folder and leaves late prints answering nobody.
 */
#include "app/gtk/gtk_page_snapshot.hpp"

#include <cmath>

#include <cairo.h>
#include <fmt/format.h>
#include <gtk/gtkunixprint.h>
#include <nlohmann/json.hpp>

#include "app/export/layout.hpp"
#include "app/export/printed_pages.hpp"
#include "app/gtk/gtk_bridge.hpp"
#include "core/file_writes.hpp"
#include "core/platform/fs.hpp"

namespace qm::app::gtk {

// Printing lays out 1.25 CSS pixels per point: the paper and margins are
// given in points divided by that, and the printed pages are scaled back.
constexpr double k_print_ratio = 1.25;

// State for one print, owned by the "finished" handler's closure and deleted when that handler is
// disconnected; label and generation let printed() find out whether its job still exists.
struct GtkPageSnapshots::PrintCall {
    GtkPageSnapshots* snapshots = nullptr;
    std::string label;
    uint64_t generation = 0;
    size_t first = 0;    // the first page printed
    size_t expected = 0; // how many pages the print must have
    size_t pages = 0;    // the layout's count
    size_t wanted = 0;   // the page this snapshot answers
    std::string output;
    SnapshotSlot slot;
    bool failed = false;
};

// One per export label, made by take() on the first request, owned through the raw pointer in
// m_jobs and deleted by forget() or the destructor.
struct GtkPageSnapshots::Job {
    uint64_t generation = 0;
    GCancellable* cancellable = g_cancellable_new();
    std::string folder;                   // private, made at the first print
    std::map<size_t, std::string> printed; // page → its one-page PDF, until taken

    ~Job()
    {
        // Cancelling before the unref makes pending scroll and snapshot calls end with a cancelled
        // error, which their handlers drop without answering.
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        if (!folder.empty())
            (void)remove_tree(fs::system_fs(), folder);
    }
};

namespace {

// Shared by every instance, so a new Job for a reused label gets a fresh number and a print from
// the old one is not taken for it.
uint64_t g_generation = 0;

void answer(SnapshotSlot const& slot, SnapshotResult result)
{
    slot->send(std::move(result));
}

// The virtual printer that writes files. Its name is translated, so it is
// found by what it is, once.
std::optional<std::string> file_printer_name()
{
    static std::optional<std::string> found;
    static bool looked = false;
    // The printers are walked once per process, so a printer that was missing then stays missing.
    // Both statics let the capture-free callback write the result.
    if (looked)
        return found;
    looked = true;
    gtk_enumerate_printers(
        [](GtkPrinter* printer, gpointer) -> gboolean {
            if (gtk_printer_is_virtual(printer) && gtk_printer_accepts_pdf(printer)) {
                found = gtk_printer_get_name(printer);
                return TRUE;
            }
            return FALSE;
        },
        nullptr, nullptr, TRUE);
    return found;
}

// Carries one raster request through the scroll and the snapshot, holding its own reference on the
// job's cancellable.
struct SnapshotCall {
    SnapshotRequest request;
    SnapshotSlot slot;
    double zoom = 1;
    double scroll_x = 0;
    double scroll_y = 0;
    GCancellable* cancellable = nullptr;

    ~SnapshotCall()
    {
        if (cancellable)
            g_object_unref(cancellable);
    }
};

cairo_status_t append_bytes(void* closure, unsigned char const* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<char const*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The part of the visible region that is the rectangle, found from where the
// page really scrolled to (the last slice of a long note cannot scroll as far
// as its top).
SnapshotResult cut_rectangle(cairo_surface_t* visible, SnapshotCall const& call)
{
    auto const& rect = call.request.rect;
    // Example: rect at y 3000 with height 500 while the page could only scroll to 2600, at zoom 2:
    // top is (3000 − 2600) × 2 = 800 and height is 1000, so the visible surface must be at least
    // 1800 pixels tall.
    int left = static_cast<int>(std::lround((rect.x - call.scroll_x) * call.zoom));
    int top = static_cast<int>(std::lround((rect.y - call.scroll_y) * call.zoom));
    int width = static_cast<int>(std::lround(rect.width * call.zoom));
    int height = static_cast<int>(std::lround(rect.height * call.zoom));
    int have_width = cairo_image_surface_get_width(visible);
    int have_height = cairo_image_surface_get_height(visible);
    // A rectangle even partly outside the visible surface fails instead of being cropped.
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > have_width || top + height > have_height)
        return tl::unexpected(fmt::format("the snapshot of {}x{} does not hold the page at {},{} ({}x{})", have_width,
            have_height, left, top, width, height));
    cairo_surface_t* cut = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(cut);
    cairo_set_source_surface(cr, visible, -left, -top);
    // SOURCE copies the pixels and their alpha as they are instead of blending them onto the new
    // surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    auto status = cairo_surface_write_to_png_stream(cut, append_bytes, &png);
    cairo_surface_destroy(cut);
    if (status != CAIRO_STATUS_SUCCESS)
        return tl::unexpected(std::string(cairo_status_to_string(status)));
    return png;
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
        // A cancelled snapshot belongs to a job that is over: nobody listens.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            answer(call->slot, tl::unexpected(std::string(error ? error->message : "the snapshot failed")));
        g_clear_error(&error);
        return;
    }
    answer(call->slot, cut_rectangle(surface, *call));
    cairo_surface_destroy(surface);
}

void on_scrolled(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            answer(call->slot, tl::unexpected(std::string(error ? error->message : "the page did not scroll")));
        g_clear_error(&error);
        return;
    }
    g_autofree char* text = jsc_value_to_string(value);
    g_object_unref(value);
    // With exceptions off, text that is not JSON gives a discarded value, which fails the check
    // below.
    auto position = nlohmann::json::parse(text ? text : "", nullptr, false);
    if (!position.is_array() || position.size() != 2 || !position[0].is_number() || !position[1].is_number()) {
        answer(call->slot, tl::unexpected(std::string("the page did not say where it scrolled to")));
        return;
    }
    call->scroll_x = position[0].get<double>();
    call->scroll_y = position[1].get<double>();
    // Read first because argument order is unspecified, and call.release() empties the pointer
    // that call->cancellable would read in the same list.
    auto* cancellable = call->cancellable;
    webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(source), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
        cancellable, on_snapshot, call.release());
}

}

GtkPageSnapshots::GtkPageSnapshots(GtkWebViews& web_views)
    : m_web_views(web_views)
{
}

GtkPageSnapshots::~GtkPageSnapshots()
{
    // Deleting each Job cancels its work and removes its folder.
    for (auto& [label, job] : m_jobs)
        delete job;
}

void GtkPageSnapshots::forget(std::string const& label)
{
    auto found = m_jobs.find(label);
    if (found == m_jobs.end())
        return;
    delete found->second;
    m_jobs.erase(found);
}

void GtkPageSnapshots::take(SnapshotRequest const& request, SnapshotSlot slot)
{
    auto* view = m_web_views.view(request.label);
    if (!view) {
        answer(slot, tl::unexpected(fmt::format("the export view {} is gone", request.label)));
        return;
    }
    // operator[] inserts a null pointer for a new label, which the check below turns into a Job.
    auto& job = m_jobs[request.label];
    if (!job) {
        job = new Job;
        job->generation = ++g_generation;
    }
    if (request.mode == SnapshotMode::Raster)
        snapshot(view, request, std::move(slot));
    else
        print(view, *job, request, std::move(slot));
}

void GtkPageSnapshots::snapshot(WebKitWebView* view, SnapshotRequest const& request, SnapshotSlot slot)
{
    // The zoom is taken now because the snapshot's pixels are at the view's zoom; the added
    // reference on the cancellable is dropped by ~SnapshotCall.
    auto* call = new SnapshotCall { request, std::move(slot), webkit_web_view_get_zoom_level(view), 0, 0,
        G_CANCELLABLE(g_object_ref(m_jobs[request.label]->cancellable)) };
    // The script returns the position the page really reached, which may stop short of the
    // rectangle near the end of a note.
    auto script = fmt::format("window.scrollTo({}, {}); JSON.stringify([window.scrollX, window.scrollY])", request.rect.x,
        request.rect.y);
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, call->cancellable, on_scrolled, call);
}

namespace {

void print_failed(WebKitPrintOperation*, GError* error, gpointer data)
{
    auto* call = static_cast<GtkPageSnapshots::PrintCall*>(data);
    // The slot is answered here, and printed() checks this flag, so the slot is not answered a
    // second time.
    call->failed = true;
    answer(call->slot, tl::unexpected(fmt::format("printing failed: {}", error ? error->message : "no reason given")));
}

}

void GtkPageSnapshots::print(WebKitWebView* view, Job& job, SnapshotRequest const& request, SnapshotSlot slot)
{
    // A page cut from an earlier print is handed over and dropped from the job.
    if (auto ready = job.printed.find(request.page); ready != job.printed.end()) {
        auto bytes = std::move(ready->second);
        job.printed.erase(ready);
        answer(slot, std::move(bytes));
        return;
    }
    auto printer = file_printer_name();
    if (!printer) {
        answer(slot, tl::unexpected(std::string("no printer here writes PDF files")));
        return;
    }
    if (job.folder.empty()) {
        GError* error = nullptr;
        g_autofree char* made = g_dir_make_tmp("quillmere-export-XXXXXX", &error);
        if (!made) {
            answer(slot, tl::unexpected(fmt::format("no folder for the print: {}", error->message)));
            g_clear_error(&error);
            return;
        }
        job.folder = made;
    }

    size_t first = request.page;
    // Example: pages 120 and page 100 give expected min(50, 20) = 20, and reaches_end is true.
    size_t expected = std::min(k_pages_per_print, request.pages - first);
    // The print that reaches the layout's last page asks for one page more:
    // a page the layout did not count must fail the export, not vanish.
    bool reaches_end = first + expected == request.pages;
    // The output file is named after the first page counted from one, for example print-101.pdf
    // for first 100.
    auto* call = new PrintCall { this, request.label, job.generation, first, expected, request.pages, request.page,
        fmt::format("{}/print-{}.pdf", job.folder, first + 1), std::move(slot) };

    g_autoptr(GtkPrintSettings) settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, printer->c_str());
    g_autofree char* uri = g_filename_to_uri(call->output.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    // No print scaling; k_print_ratio is applied through the paper size and margins instead.
    gtk_print_settings_set_scale(settings, 100);
    gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
    // The range is zero-based and inclusive. From first 0 it asks for pages 0 to 49; from first
    // 100, at the end of 120 pages, it asks for 100 to 120, so one page more than expected.
    GtkPageRange range { static_cast<int>(first), static_cast<int>(first + expected - (reaches_end ? 0 : 1)) };
    gtk_print_settings_set_page_ranges(settings, &range, 1);

    auto page = geometry_of(ExportMode::Pdf);
    g_autoptr(GtkPageSetup) setup = gtk_page_setup_new();
    // For example, a page width of 750 becomes a paper width of 600 points.
    GtkPaperSize* paper = gtk_paper_size_new_custom(
        "quillmere-export", "Quillmere export", page.w / k_print_ratio, page.h / k_print_ratio, GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, page.margin.t / k_print_ratio, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, page.margin.r / k_print_ratio, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, page.margin.b / k_print_ratio, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(setup, page.margin.l / k_print_ratio, GTK_UNIT_POINTS);

    auto* operation = webkit_print_operation_new(view);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, setup);
    g_signal_connect(operation, "failed", G_CALLBACK(print_failed), call);
    g_signal_connect_data(
        operation, "finished",
        G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
            auto* call = static_cast<GtkPageSnapshots::PrintCall*>(data);
            call->snapshots->printed(*call);
            g_object_unref(op);
        }),
        call, [](gpointer data, GClosure*) { delete static_cast<GtkPageSnapshots::PrintCall*>(data); }, GConnectFlags(0));
    webkit_print_operation_print(operation);
}

void GtkPageSnapshots::printed(PrintCall& call)
{
    if (call.failed)
        return;
    // A print that outlived its job answers nobody; its file went with the
    // job's folder.
    auto found = m_jobs.find(call.label);
    // A job forgotten or replaced since the print began has a different generation or no entry.
    if (found == m_jobs.end() || found->second->generation != call.generation)
        return;
    auto& job = *found->second;
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(call.output.c_str(), &contents, &length, &error)) {
        answer(call.slot, tl::unexpected(fmt::format("the print wrote no file: {}", error->message)));
        g_clear_error(&error);
        return;
    }
    std::string bytes(contents, length);
    g_free(contents);
    (void)fs::system_fs().unlink(call.output);

    auto geometry = geometry_of(ExportMode::Pdf);
    // Splits the PDF into one-page documents, scaling back by k_print_ratio to the layout's page
    // size.
    auto pages = split_printed_pages(bytes, k_print_ratio, geometry.w, geometry.h);
    if (!pages) {
        answer(call.slot, tl::unexpected(pages.error()));
        return;
    }
    // Example: first 100 and a print of 21 pages against a layout of 120 report "the print has 121
    // pages, the layout 120".
    if (pages->size() != call.expected) {
        answer(call.slot, tl::unexpected(fmt::format("the print has {} pages, the layout {}", call.first + pages->size(), call.pages)));
        return;
    }
    for (size_t i = 0; i < pages->size(); ++i)
        job.printed[call.first + i] = std::move((*pages)[i]);
    // call.wanted is the request's page, the same index as first.
    auto wanted = job.printed.find(call.wanted);
    auto page = std::move(wanted->second);
    job.printed.erase(wanted);
    answer(call.slot, std::move(page));
}

}
