#pragma once

// The host's own commands, which no feature owns: quitting and the title-bar double-click.

#include <span>

#include "app/command_spec.hpp"

namespace qm::app {

[[nodiscard]] std::span<CommandSpec const> host_commands();

}
