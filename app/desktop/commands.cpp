#include "app/desktop/commands.hpp"

#include <array>

namespace qm::app {

namespace {

constexpr std::array k_commands = {
    task_command("tray_labels", "", not_built),
    task_command("clipboard_write_html", "clipboardWriteHtml", not_built, TaskPool::Waiting),
    task_command("login_item_get", "loginItemGet", not_built),
    task_command("login_item_set", "loginItemSet", not_built),
    task_command("reveal_notices", "revealNotices", not_built),
    CommandSpec { "open_link", "", ArgStyle::Url, false, TaskPool::Commands, ErrorForm::Plain, not_built },
    task_command("support_status", "supportStatus", not_built),
    task_command("support_dismiss", "supportDismiss", not_built),
    task_command("support_open", "supportOpen", not_built),
};

}

std::span<CommandSpec const> desktop_commands()
{
    return k_commands;
}

}
