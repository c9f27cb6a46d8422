#include "app/export/commands.hpp"

#include <array>

#include <fmt/format.h>

#include "app/desktop/reveal.hpp"
#include "app/export/destination.hpp"
#include "app/export/job.hpp"
#include "app/export/library_export.hpp"
#include "app/export/merge.hpp"
#include "app/export/names.hpp"
#include "app/export/png.hpp"
#include "app/export/state.hpp"
#include "app/ws_lock.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

constexpr auto Waiting = TaskPool::Waiting;

constexpr std::string_view k_pdf_usage = "exportPdf takes { html, dest }";
constexpr std::string_view k_png_usage = "exportPng takes { html, mode: 'cards' | 'long', dest, watermark? }";
constexpr std::string_view k_reveal_usage = "exportReveal takes { path }";

void record_written(Exports& exports, std::vector<std::string> const& files, std::optional<std::string> const& folder)
{
    std::lock_guard lock(exports.written_mutex);
    for (auto const& file : files)
        exports.written.insert(path_key(file));
    if (folder)
        exports.written.insert(path_key(*folder));
}

Result<Json> export_pdf(App& app, Exports& exports, std::optional<Json> const& args)
{
    auto html = TRY(required_string_arg(args, "html", k_pdf_usage));
    auto dest = TRY(check_export_dest(exports, TRY(required_string_arg(args, "dest", k_pdf_usage))));
    auto job = TRY(run_export_job(app, ExportMode::Pdf, html, ""));
    TRY_VOID(app.run_blocking<void>("the PDF merge", [&job, &dest] { return merge_page_pdfs(fs::system_fs(), job.pages, dest); }));
    record_written(exports, { dest }, std::nullopt);
    return Json { { "file", dest }, { "place", folder_display_name(dest) } };
}

Result<Json> export_png(App& app, Exports& exports, std::optional<Json> const& args)
{
    auto html = TRY(required_string_arg(args, "html", k_png_usage));
    auto dest_arg = TRY(required_string_arg(args, "dest", k_png_usage));
    auto mode_name = TRY(required_string_arg(args, "mode", k_png_usage));
    if (mode_name != "cards" && mode_name != "long")
        return fail("invalid_args", std::string(k_png_usage));
    auto mode = mode_name == "cards" ? ExportMode::Cards : ExportMode::Long;
    std::string watermark;
    if (auto found = args->find("watermark"); found != args->end() && found->is_string())
        watermark = found->get<std::string>();
    auto dest = TRY(check_export_dest(exports, dest_arg));
    auto job = TRY(run_export_job(app, mode, html, watermark));
    auto rendered = TRY(app.run_blocking<RenderedPng>("the PNG rendering", [&job, &dest, mode] {
        return render_png(fs::system_fs(), job.pages, dest, mode, job.height);
    }));
    record_written(exports, rendered.files, rendered.folder);
    auto place = folder_display_name(rendered.folder ? *rendered.folder : dest);
    return Json { { "files", rendered.files }, { "folder", rendered.folder ? Json(*rendered.folder) : Json(nullptr) },
        { "place", place } };
}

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
    TRY_VOID(reveal_file(*app.platform().revealer, path));
    return Json(nullptr);
}

// The five commands of the main window: the export state, the arguments as
// the page sent them, {code, message} errors.
template<Result<Json> (*Run)(App&, Exports&, std::optional<Json> const&)>
void exports_command(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto args = read_args(entry.name, call.payload);
    if (!args) {
        call.resolver.reject_plain(args.error());
        return;
    }
    auto* exports = app.state().get<Exports>();
    if (!exports) {
        call.resolver.reject_plain(fmt::format("state not managed for field `exports` on command `{}`", entry.name));
        return;
    }
    auto result = Run(app, *exports, *args);
    if (result)
        call.resolver.resolve(to_json_text(*result));
    else
        call.resolver.reject(to_json_text(error_to_json(std::move(result).error())));
}

Result<Json> export_all_command(App& app, Exports&, std::optional<Json> const&)
{
    return export_all(app);
}

// The export page's commands find their job by the calling window alone; the
// page must still send `args`, as every page does.
Exports* page_call_state(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto args = read_args(entry.name, call.payload);
    if (!args) {
        call.resolver.reject_plain(args.error());
        return nullptr;
    }
    if (!*args) {
        call.resolver.reject_plain(fmt::format("invalid args `args` for command `{}`: a member `args` is required", entry.name));
        return nullptr;
    }
    auto* exports = app.state().get<Exports>();
    if (!exports)
        call.resolver.reject_plain(fmt::format("state not managed for field `exports` on command `{}`", entry.name));
    return exports;
}

void export_job(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* exports = page_call_state(app, entry, call);
    if (!exports)
        return;
    auto job = export_job_of(*exports, call.window_label);
    if (!job) {
        call.resolver.reject_plain(job.error());
        return;
    }
    call.resolver.resolve(job->dump());
}

void export_report(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* exports = page_call_state(app, entry, call);
    if (!exports)
        return;
    auto delivered = deliver_export_report(*exports, call.window_label, std::get<std::string>(call.payload));
    if (!delivered) {
        call.resolver.reject_plain(delivered.error());
        return;
    }
    call.resolver.resolve("null");
}

constexpr std::array k_commands = {
    task_command("export_destination", "exportDestination", exports_command<export_destination>, Waiting),
    task_command("export_pdf", "exportPdf", exports_command<export_pdf>, Waiting),
    task_command("export_png", "exportPng", exports_command<export_png>, Waiting),
    task_command("export_reveal", "exportReveal", exports_command<export_reveal>),
    task_command("export_all", "exportAll", exports_command<export_all_command>, Waiting),
    // The export page's own two answer at once, with plain-string errors.
    CommandSpec { "export_job", "", ArgStyle::Args, true, TaskPool::Commands, ErrorForm::Plain, export_job },
    CommandSpec { "export_report", "", ArgStyle::Args, true, TaskPool::Commands, ErrorForm::Plain, export_report },
};

}

std::span<CommandSpec const> export_commands()
{
    return k_commands;
}

}
