#pragma once

// The commands of pictures that come from outside the page: a file dropped
// from a file manager, which the page's engine names but does not let it read.

#include <span>

#include "app/command_spec.hpp"

namespace qm::app {

[[nodiscard]] std::span<CommandSpec const> picture_commands();

}
