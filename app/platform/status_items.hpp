#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace qm::app {

struct MenuEntry {
    enum class Kind {
        Item,
        Separator,
    };
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    std::optional<std::string> accelerator; // an accelerator text; the shell drops one it cannot show

    bool operator==(MenuEntry const&) const = default;
};

// The application's status-bar items, by identifier. Main thread only.
class StatusItems {
public:
    virtual ~StatusItems() = default;

    [[nodiscard]] virtual bool exists(std::string const& id) = 0;
    // Replaces the item's whole menu.
    virtual tl::expected<void, std::string> set_menu(std::string const& id, std::vector<MenuEntry> const& entries) = 0;
};

}
