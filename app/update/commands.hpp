#pragma once

// The updater's commands and the relaunch that completes an update.

#include <span>

#include "app/command_spec.hpp"

namespace qm::app {

[[nodiscard]] std::span<CommandSpec const> update_commands();

}
