#pragma once

// The capture feature's managed state.

#include <mutex>
#include <optional>
#include <string>

namespace qm::app {

// The capture shortcut that is registered now, exactly as given.
struct HotkeyState {
    std::mutex mutex;
    std::optional<std::string> text;
};

}
