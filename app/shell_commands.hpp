#pragma once

// The shell's own application commands: quitting and the title-bar double-click.

#include <span>

#include "app/command_spec.hpp"

namespace qm::app {

[[nodiscard]] std::span<CommandSpec const> shell_commands();

}
