#pragma once

// The export commands: destinations, PDF and PNG files, the library export
// and the export page's job.

#include <span>

#include "app/command_spec.hpp"

namespace qm::app {

[[nodiscard]] std::span<CommandSpec const> export_commands();

}
