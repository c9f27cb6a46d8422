#pragma once

#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// The global keyboard-shortcut service. Main thread only. Texts use the
// settings' accelerator grammar ("Alt+Space", "Shift+Cmd+K").
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;

    // The service's own parser.
    [[nodiscard]] virtual bool parses(std::string const& text) = 0;
    virtual tl::expected<void, std::string> register_shortcut(std::string const& text) = 0;
    virtual tl::expected<void, std::string> unregister_shortcut(std::string const& text) = 0;
};

}
