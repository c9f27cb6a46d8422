#include "app/capture/commands.hpp"

#include <array>

namespace qm::app {

namespace {

constexpr std::array k_commands = {
    task_command("capture_show", "captureShow", not_built),
    task_command("capture_hide", "", not_built),
    task_command("capture_resize", "", not_built),
    task_command("capture_draft_get", "", not_built),
    task_command("capture_draft_set", "", not_built),
    task_command("capture_paste_text", "", not_built, TaskPool::Waiting),
};

}

std::span<CommandSpec const> capture_commands()
{
    return k_commands;
}

}
