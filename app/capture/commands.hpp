#pragma once

// The capture panel's commands.

#include <span>

#include "app/command_spec.hpp"

namespace qm::app {

[[nodiscard]] std::span<CommandSpec const> capture_commands();

}
