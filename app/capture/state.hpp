#pragma once

// The capture feature's managed state.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace qm::app {

// The capture shortcut that is registered now, exactly as given.
struct HotkeyState {
    std::mutex mutex;
    std::optional<std::string> text;
};

// Set while show_capture brings the panel up and cleared once it has the
// keyboard: the focus it loses on the way is not the user leaving it.
struct CapturePanelState {
    std::atomic<bool> showing { false };
};

}
