#pragma once

// The main window's application menu, as the host hands it to the desktop:
// one tree shown at a time, then changed item by item. Standard items (About,
// Cut, Minimize, ...) are the desktop's own; action items report their id.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace qm::app {

struct AppMenuNode {
    enum class Kind {
        Submenu,
        Separator,
        Standard,
        Action,
    };
    Kind kind = Kind::Action;
    std::string id;       // Action
    std::string text;     // Submenu, Standard, Action
    std::string standard; // Standard: "About", "Cut", "Minimize", ...
    // Action: the label of an accelerator in the desktop's own notation
    // ("<Control><Shift>z"); shown only, never bound to a key.
    std::optional<std::string> accelerator;
    bool enabled = true;
    std::optional<bool> checked; // a check item's mark
    std::vector<AppMenuNode> items; // Submenu
    // About: what the about panel shows.
    std::string about_name;
    std::string about_version;
    std::string about_credits;

    bool operator==(AppMenuNode const&) const = default;
};

// Main thread only.
class AppMenuBar {
public:
    virtual ~AppMenuBar() = default;

    // Shows the tree as the menu, replacing (and releasing) the one shown.
    // `on_action` gets the id of a clicked action item, on the main thread.
    virtual tl::expected<void, std::string> show(std::vector<AppMenuNode> const& tree, std::function<void(std::string const&)> on_action) = 0;
    virtual void set_enabled(std::string const& id, bool enabled) = 0;
    // A check item shows the mark it is given; a click never flips it by itself.
    virtual void set_checked(std::string const& id, bool checked) = 0;
    virtual void set_text(std::string const& id, std::string const& text) = 0;
};

}
