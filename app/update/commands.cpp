#include "app/update/commands.hpp"

#include <array>

namespace qm::app {

namespace {

constexpr auto Waiting = TaskPool::Waiting;

constexpr std::array k_commands = {
    task_command("update_status", "updateStatus", not_built),
    task_command("update_check", "updateCheck", not_built, Waiting),
    task_command("update_install", "updateInstall", not_built, Waiting),
    task_command("app_relaunch", "", not_built, Waiting, ArgStyle::None),
};

}

std::span<CommandSpec const> update_commands()
{
    return k_commands;
}

}
