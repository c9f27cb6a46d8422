#pragma once

// The desktop integration's commands: status-bar texts, clipboard, login
// item, notices, links and family support.

#include <span>

#include "app/command_spec.hpp"

namespace qm::app {

[[nodiscard]] std::span<CommandSpec const> desktop_commands();

}
