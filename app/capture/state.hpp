#pragma once

// The capture feature's managed state.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace qm::app {

// The capture shortcut that is registered now, exactly as given; and, when
// the last apply registered nothing, the text it was given and why, so the
// main window can say that shortcut is not active.
struct HotkeyState {
    struct Refused {
        std::string text;
        std::string reason; // "invalid", "taken" or "unsupported"
    };
    std::mutex mutex;
    std::optional<std::string> text;
    std::optional<Refused> refused;
};

// Set while show_capture brings the panel up and cleared once it has the
// keyboard: the focus it loses on the way is not the user leaving it.
struct CapturePanelState {
    std::atomic<bool> showing { false };
};

}
