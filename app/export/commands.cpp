#include "app/export/commands.hpp"

#include <array>

#include <fmt/format.h>

#include "app/export/job.hpp"
#include "app/export/state.hpp"

namespace qm::app {

namespace {

constexpr auto Waiting = TaskPool::Waiting;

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
    task_command("export_destination", "exportDestination", not_built, Waiting),
    task_command("export_pdf", "exportPdf", not_built, Waiting),
    task_command("export_png", "exportPng", not_built, Waiting),
    task_command("export_reveal", "exportReveal", not_built),
    task_command("export_all", "exportAll", not_built, Waiting),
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
