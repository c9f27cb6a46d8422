#pragma once

#include <string_view>

namespace qm::app {

// The settings' accelerator rule: modifiers Ctrl, Alt, Shift, Cmd (each at
// most once, in that order) joined by "+" to one key of 0-9, A-Z, F1-F20 or
// the twelve named keys; only an F key may stand alone, and any other key
// needs a modifier besides Shift.
//
// The settings record checks the same rule; once the workspace library
// exposes it, this defers to that one.
[[nodiscard]] bool is_valid_accelerator(std::string_view text);

}
