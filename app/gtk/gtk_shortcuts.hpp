#pragma once

// Global shortcuts over X11 key grabs (keybinder). Under Wayland the grab
// works only while an X11 window of ours has the keyboard.

#include <functional>
#include <map>
#include <string>

#include "app/platform/shortcuts.hpp"

namespace qm::app::gtk {

class KeybinderShortcuts final : public GlobalShortcuts {
public:
    // Called on the main thread for every press, with the key's time.
    using Handler = std::function<void(unsigned time)>;

    // Call after GTK is initialised.
    explicit KeybinderShortcuts(Handler handler);
    ~KeybinderShortcuts() override;

    bool parses(std::string const& text) override;
    tl::expected<void, ShortcutRefusal> register_shortcut(std::string const& text) override;
    tl::expected<void, std::string> unregister_shortcut(std::string const& text) override;

    // Public for the C callback.
    void pressed();

private:
    Handler m_handler;
    std::map<std::string, std::string> m_bound; // settings text → GTK accelerator
};

}
