#pragma once

#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// Why the service did not register a shortcut.
struct ShortcutRefusal {
    enum class Reason {
        Taken,       // another program or the window manager holds it
        Unsupported, // the desktop offers no global shortcuts
    };
    Reason reason = Reason::Taken;
    std::string message;
};

// The global keyboard-shortcut service. Main thread only. Texts use the
// settings' accelerator grammar ("Alt+Space", "Shift+Cmd+K").
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;

    // The service's own parser.
    [[nodiscard]] virtual bool parses(std::string const& text) = 0;
    virtual tl::expected<void, ShortcutRefusal> register_shortcut(std::string const& text) = 0;
    virtual tl::expected<void, std::string> unregister_shortcut(std::string const& text) = 0;
};

}
