#include "app/export/commands.hpp"

#include <array>

namespace qm::app {

namespace {

constexpr auto Waiting = TaskPool::Waiting;

constexpr std::array k_commands = {
    task_command("export_destination", "exportDestination", not_built, Waiting),
    task_command("export_pdf", "exportPdf", not_built, Waiting),
    task_command("export_png", "exportPng", not_built, Waiting),
    task_command("export_reveal", "exportReveal", not_built),
    task_command("export_all", "exportAll", not_built, Waiting),
    // The export page's own two answer at once, with plain-string errors.
    CommandSpec { "export_job", "", ArgStyle::Args, true, TaskPool::Commands, ErrorForm::Plain, not_built },
    CommandSpec { "export_report", "", ArgStyle::Args, true, TaskPool::Commands, ErrorForm::Plain, not_built },
};

}

std::span<CommandSpec const> export_commands()
{
    return k_commands;
}

}
