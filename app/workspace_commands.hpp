#pragma once

// The 26 workspace commands, forwarded to the workspace library under the lock.

#include <span>

#include "app/command_spec.hpp"

namespace qm::app {

[[nodiscard]] std::span<CommandSpec const> workspace_commands();

}
