#pragma once

#include <cstdint>
#include <functional>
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

// What happened to the status-bar item itself (not to its menu).
struct TrayIconEvent {
    enum class Kind {
        Click,
        DoubleClick,
        Enter,
        Leave,
    };
    enum class Button {
        Left,
        Middle,
        Right,
    };
    enum class ButtonState {
        Down,
        Up,
    };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    ButtonState state = ButtonState::Up;
};

struct StatusItemOptions {
    std::string id;
    // 8-bit RGBA rows, top to bottom; empty for no icon.
    std::vector<uint8_t> icon;
    int icon_width = 0;
    int icon_height = 0;
    // A template icon is only a mask: the shell colours it for the panel.
    bool icon_as_template = false;
    bool menu_on_left_click = false;
    // Called on the main thread.
    std::function<void(TrayIconEvent const&)> on_icon_event;
    std::function<void(std::string const& item_id)> on_menu_event;
};

// The application's status-bar items, by identifier. Main thread only.
class StatusItems {
public:
    virtual ~StatusItems() = default;

    // Builds the item, without a menu. The shell keeps it for the life of
    // the process.
    virtual tl::expected<void, std::string> create(StatusItemOptions options) = 0;
    [[nodiscard]] virtual bool exists(std::string const& id) = 0;
    // Replaces the item's whole menu.
    virtual tl::expected<void, std::string> set_menu(std::string const& id, std::vector<MenuEntry> const& entries) = 0;
};

}
