/*
 * Registers the export commands and implements those that turn a page's HTML into files. The PDF
 * and PNG exports read their arguments, spend a destination that exportDestination handed out
 * (through check_export_dest), run the export job, and do the merge or the rendering through
 * run_blocking. Every file and folder written then goes into the shared `written` set under its
 * mutex. exportReveal opens only paths found in that set. The export page's two commands find
 * their job by the calling window's label and answer with plain-string errors.
 */
#include "app/export/commands.hpp"

#include <array>

#include <fmt/format.h>

#include "app/export/destination.hpp"
#include "app/export/job.hpp"
#include "app/export/library_export.hpp"
#include "app/export/merge.hpp"
#include "app/export/names.hpp"
#include "app/export/png.hpp"
#include "app/export/state.hpp"
#include "app/reveal.hpp"
#include "app/ws_lock.hpp"

namespace qm::app {

template<>
struct ManagedField<Exports> {
    static constexpr std::string_view name = "exports";
};

namespace {

using Json = nlohmann::json;

constexpr auto Waiting = TaskPool::Waiting;

constexpr std::string_view k_pdf_usage = "exportPdf takes { html, dest }";
constexpr std::string_view k_png_usage = "exportPng takes { html, mode: 'cards' | 'long', dest, watermark? }";
constexpr std::string_view k_reveal_usage = "exportReveal takes { path }";

// Each path is stored by its path_key, the same key export_reveal looks up. The folder a PNG
// rendering created is recorded too, so it can also be revealed. A set keeps one entry however
// often a path is written.
void record_written(Exports& exports, std::vector<std::string> const& files, std::optional<std::string> const& folder)
{
    std::lock_guard lock(exports.written_mutex);
    for (auto const& file : files)
        exports.written.insert(path_key(file));
    if (folder)
        exports.written.insert(path_key(*folder));
}

// Both arguments are read and the destination is spent before the job starts, so a malformed
// request never opens an export window. A job or merge that fails afterwards has still used up its
// destination, so trying again needs a new exportDestination call.
Result<Json> export_pdf(App& app, Exports& exports, std::optional<Json> const& args)
{
    auto html = TRY(required_string_arg(args, "html", k_pdf_usage));
    auto dest = TRY(check_export_dest(exports, TRY(required_string_arg(args, "dest", k_pdf_usage))));
    auto job = TRY(run_export_job(app, ExportMode::Pdf, html, ""));
    // `job` and `dest` are captured by reference, which holds because the TRY waits for
    // run_blocking's result before this function goes on.
    TRY_VOID(app.run_blocking<void>("the PDF merge", [&job, &dest] { return merge_page_pdfs(fs::system_fs(), job.pages, dest); }));
    // Recorded only after the merge succeeded, so a failed export leaves nothing that exportReveal
    // will open.
    record_written(exports, { dest }, std::nullopt);
    return Json { { "file", dest }, { "place", folder_display_name(dest) } };
}

Result<Json> export_png(App& app, Exports& exports, std::optional<Json> const& args)
{
    auto html = TRY(required_string_arg(args, "html", k_png_usage));
    auto dest_arg = TRY(required_string_arg(args, "dest", k_png_usage));
    auto mode_name = TRY(required_string_arg(args, "mode", k_png_usage));
    // The mode is checked before check_export_dest, so a bad mode does not spend the destination.
    if (mode_name != "cards" && mode_name != "long")
        return fail("invalid_args", std::string(k_png_usage));
    auto mode = mode_name == "cards" ? ExportMode::Cards : ExportMode::Long;
    // A missing or non-string watermark leaves this empty, the same empty value the PDF export
    // passes.
    std::string watermark;
    if (auto found = args->find("watermark"); found != args->end() && found->is_string())
        watermark = found->get<std::string>();
    auto dest = TRY(check_export_dest(exports, dest_arg));
    auto job = TRY(run_export_job(app, mode, html, watermark));
    auto rendered = TRY(app.run_blocking<RenderedPng>("the PNG rendering", [&job, &dest, mode] {
        return render_png(fs::system_fs(), job.pages, dest, mode, job.height);
    }));
    record_written(exports, rendered.files, rendered.folder);
    // Shows the folder when the rendering made one, and the destination's own place otherwise.
    auto place = folder_display_name(rendered.folder ? *rendered.folder : dest);
    return Json { { "files", rendered.files }, { "folder", rendered.folder ? Json(*rendered.folder) : Json(nullptr) },
        { "place", place } };
}

// The lock is held only for the membership test. A path that was never recorded is refused with
// not_found before any platform service is touched.
Result<Json> export_reveal(App& app, Exports& exports, std::optional<Json> const& args)
{
    auto path = TRY(required_string_arg(args, "path", k_reveal_usage));
    bool was_written = false;
    {
        std::lock_guard lock(exports.written_mutex);
        was_written = exports.written.contains(path_key(path));
    }
    if (!was_written)
        return fail("not_found", "not a file this export wrote");
    if (!app.platform().revealer)
        return fail("internal", "revealing files is not set up in this program");
    TRY_VOID(reveal_file(*app.platform().paths, *app.platform().revealer, path));
    return Json(nullptr);
}

// The Exports state is not used; the library export needs only the application.
Result<Json> export_all_command(App& app, Exports&, NoArgs const&)
{
    return export_all(app);
}

// The export page's commands find their job by the calling window alone; the
// page must still send `args`, as every page does.
// The payload is a view into the call, which outlives the handler: a report's bytes are not copied.
struct PageCall {
    std::string window;
    std::string_view payload;
};

// Only the presence of `args` is checked. Its contents are not read, because the page commands
// work from the window label and the raw payload text.
Result<PageCall> page_call(PageArgs&& args, CallSource const& source)
{
    if (!args)
        return plain_failure(fmt::format("invalid args `args` for command `{}`: a member `args` is required", source.entry.name));
    // Read as JSON text already, so never raw bytes.
    return PageCall { source.call.window_label, std::get<std::string>(source.call.payload) };
}

// Returns the job's JSON only while a job is current for this very window.
Result<Json> export_job(App&, Exports& exports, PageCall const& page)
{
    auto job = export_job_of(exports, page.window);
    if (!job)
        return plain_failure(std::move(job).error());
    return std::move(*job);
}

// Answers null once the report has been accepted or ignored. It fails only when no job belongs to
// the window.
Result<Json> export_report(App&, Exports& exports, PageCall const& page)
{
    if (auto delivered = deliver_export_report(exports, page.window, page.payload); !delivered)
        return plain_failure(std::move(delivered).error());
    return Json(nullptr);
}

// The commands that wait on a panel or a job run in the Waiting pool, while export_reveal keeps
// task_command's default. The adapters decide how arguments arrive: as sent, ignored, or through
// page_call.
constexpr std::array k_export_commands = {
    task_command("export_destination", "exportDestination", typed<as_sent, export_destination>, Waiting),
    task_command("export_pdf", "exportPdf", typed<as_sent, export_pdf>, Waiting),
    task_command("export_png", "exportPng", typed<as_sent, export_png>, Waiting),
    task_command("export_reveal", "exportReveal", typed<as_sent, export_reveal>),
    task_command("export_all", "exportAll", typed<ignored, export_all_command>, Waiting),
    // The export page's own two answer at once, with plain-string errors.
    CommandSpec { "export_job", "", ArgStyle::Args, true, TaskPool::Commands, ErrorForm::Plain, typed<page_call, export_job> },
    CommandSpec { "export_report", "", ArgStyle::Args, true, TaskPool::Commands, ErrorForm::Plain, typed<page_call, export_report> },
};

}

// The span views a namespace-scope constexpr array, so it stays valid for the whole program.
std::span<CommandSpec const> export_commands()
{
    return k_export_commands;
}

}
