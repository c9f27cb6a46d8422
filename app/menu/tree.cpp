/*
 * Turns the page's JSON menu description into AppMenuNode trees, and accelerator texts into
 * desktop key labels. parse_menu_tree hands the items to a Reader, whose list and one recurse into
 * each other. One set of action ids and one item count are shared across the whole tree, so the
 * limits and the duplicate check span every level. Any failure stops the walk and comes back as a
 * sentence naming the call and the problem; find_menu_item later walks a stored tree by action id.
 */
#include "app/menu/tree.hpp"

#include <array>
#include <set>

#include <fmt/format.h>

namespace qm::app {

namespace {

using Json = nlohmann::json;

constexpr std::array k_standard_items {
    std::string_view("About"), std::string_view("Services"), std::string_view("Hide"), std::string_view("HideOthers"),
    std::string_view("ShowAll"), std::string_view("CloseWindow"), std::string_view("Cut"), std::string_view("Copy"),
    std::string_view("Paste"), std::string_view("SelectAll"), std::string_view("Fullscreen"), std::string_view("Minimize"),
    std::string_view("Maximize"), std::string_view("BringAllToFront"),
};

// ids holds every action id seen so far; count counts items of every kind, separators and submenus
// included.
struct Reader {
    std::set<std::string> ids;
    size_t count = 0;

    std::optional<std::string> string_of(Json const& node, char const* key)
    {
        auto it = node.find(key);
        if (it == node.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    }

    tl::expected<std::vector<AppMenuNode>, std::string> list(Json const& items, size_t depth)
    {
        if (!items.is_array())
            return tl::unexpected(std::string("menu:new takes { items: [...] }: the items are not a list"));
        // Top-level items sit at depth 1 and each submenu's list one deeper, so four levels of
        // lists are allowed and a list at depth 5 is refused, even an empty one.
        if (depth > k_menu_max_depth)
            return tl::unexpected(fmt::format("menu:new: the menu nests deeper than {} levels", k_menu_max_depth));
        std::vector<AppMenuNode> nodes;
        for (auto const& item : items) {
            // Checked before the item is read and counted over the whole tree, so the 501st item
            // anywhere fails.
            if (++count > k_menu_max_items)
                return tl::unexpected(fmt::format("menu:new: the menu holds more than {} items", k_menu_max_items));
            auto node = one(item, depth);
            if (!node)
                return tl::unexpected(node.error());
            nodes.push_back(std::move(*node));
        }
        return nodes;
    }

    tl::expected<AppMenuNode, std::string> one(Json const& item, size_t depth)
    {
        if (!item.is_object())
            return tl::unexpected(std::string("menu:new: an item is not an object"));
        // A missing or non-string kind reads as empty and falls through to the unknown-kind
        // refusal at the end.
        auto kind = string_of(item, "kind").value_or("");
        AppMenuNode node;
        // A separator takes nothing else from its object.
        if (kind == "separator") {
            node.kind = AppMenuNode::Kind::Separator;
            return node;
        }
        auto text = string_of(item, "text");
        if (kind == "submenu") {
            if (!text)
                return tl::unexpected(std::string("menu:new: a submenu has no text"));
            node.kind = AppMenuNode::Kind::Submenu;
            node.text = *text;
            // A missing items key becomes a null JSON value, which list refuses as not a list, so
            // a submenu must carry an array.
            auto items = list(item.contains("items") ? item["items"] : Json(), depth + 1);
            if (!items)
                return tl::unexpected(items.error());
            node.items = std::move(*items);
            return node;
        }
        if (kind == "standard") {
            auto standard = string_of(item, "standard").value_or("");
            if (!is_standard_item(standard))
                return tl::unexpected(fmt::format("menu:new: unknown standard item \"{}\"", standard));
            node.kind = AppMenuNode::Kind::Standard;
            node.standard = standard;
            // The label falls back to the standard name: { kind: standard, standard: Copy } shows
            // Copy. About fields that are absent stay empty strings.
            node.text = text.value_or(standard);
            if (auto about = item.find("about"); about != item.end() && about->is_object()) {
                node.about_name = string_of(*about, "name").value_or("");
                node.about_version = string_of(*about, "version").value_or("");
                node.about_credits = string_of(*about, "credits").value_or("");
            }
            return node;
        }
        if (kind == "action") {
            auto id = string_of(item, "id");
            if (!id || !text)
                return tl::unexpected(std::string("menu:new: an action item needs a string id and text"));
            // Ids are unique across the whole tree, not just within one submenu, so the first
            // match find_menu_item returns is the only one.
            if (!ids.insert(*id).second)
                return tl::unexpected(fmt::format("menu:new: the id \"{}\" repeats", *id));
            node.kind = AppMenuNode::Kind::Action;
            node.id = *id;
            node.text = *text;
            // An unreadable accelerator only loses its label.
            if (auto accelerator = string_of(item, "accelerator"))
                node.accelerator = accelerator_label(*accelerator);
            // enabled and checked stay as AppMenuNode sets them when absent or not booleans.
            if (auto enabled = item.find("enabled"); enabled != item.end() && enabled->is_boolean())
                node.enabled = enabled->get<bool>();
            if (auto checked = item.find("checked"); checked != item.end() && checked->is_boolean())
                node.checked = checked->get<bool>();
            return node;
        }
        return tl::unexpected(fmt::format("menu:new: unknown item kind \"{}\"", kind));
    }
};

// Maps a web key code to the desktop's key name: KeyA to a, Digit7 to 7, F1 through F24 unchanged,
// and a fixed table for punctuation, whitespace, some keypad and arrow keys; anything else is
// unreadable.
std::optional<std::string> key_name(std::string_view code)
{
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return std::string(1, code[5]);
    // F followed by one or two digits: F0 and F25 parse but fall outside 1 to 24 and are refused,
    // and F1a is refused at its letter.
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        int number = 0;
        for (char c : code.substr(1)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24)
            return std::string(code);
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> names { {
        { "Comma", "comma" }, { "Period", "period" }, { "Minus", "minus" }, { "Equal", "equal" },
        { "Slash", "slash" }, { "Backslash", "backslash" }, { "Semicolon", "semicolon" }, { "Quote", "apostrophe" },
        { "BracketLeft", "bracketleft" }, { "BracketRight", "bracketright" }, { "Backquote", "grave" },
        { "Space", "space" }, { "Enter", "Return" }, { "Escape", "Escape" }, { "Tab", "Tab" },
        { "Backspace", "BackSpace" }, { "Delete", "Delete" }, { "NumpadAdd", "KP_Add" },
        { "NumpadSubtract", "KP_Subtract" }, { "Numpad0", "KP_0" }, { "ArrowUp", "Up" }, { "ArrowDown", "Down" },
    } };
    for (auto const& [web, desktop] : names) {
        if (web == code)
            return std::string(desktop);
    }
    return std::nullopt;
}

}

bool is_standard_item(std::string_view name)
{
    for (auto known : k_standard_items) {
        if (known == name)
            return true;
    }
    return false;
}

tl::expected<std::vector<AppMenuNode>, std::string> parse_menu_tree(nlohmann::json const& args)
{
    if (!args.is_object())
        return tl::unexpected(std::string("menu:new takes { items: [...] }"));
    Reader reader;
    return reader.list(args.contains("items") ? args["items"] : Json(), 1);
}

std::optional<std::string> accelerator_label(std::string_view accelerator)
{
    std::string modifiers;
    std::optional<std::string> key;
    size_t start = 0;
    // Every part before the last must be a known modifier and the last part is the key:
    // CmdOrCtrl+Shift+KeyZ gives <Control><Shift> then z. The <= lets an empty last part, as in
    // "Ctrl+", still reach key_name, which refuses it.
    while (start <= accelerator.size()) {
        auto end = accelerator.find('+', start);
        auto part = accelerator.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        bool last = end == std::string_view::npos;
        if (last) {
            key = key_name(part);
            break;
        }
        // Modifiers are appended in the order written and never merged: Shift+Shift+KeyA gives
        // <Shift><Shift>a.
        if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control")
            modifiers += "<Control>";
        else if (part == "Shift")
            modifiers += "<Shift>";
        else if (part == "Alt")
            modifiers += "<Alt>";
        else if (part == "Super")
            modifiers += "<Super>";
        else
            return std::nullopt;
        start = end + 1;
    }
    if (!key)
        return std::nullopt;
    return modifiers + *key;
}

// Depth-first in tree order: only action items match, and a submenu is searched before the items
// after it.
AppMenuNode* find_menu_item(std::vector<AppMenuNode>& tree, std::string_view id)
{
    for (auto& node : tree) {
        if (node.kind == AppMenuNode::Kind::Action && node.id == id)
            return &node;
        if (node.kind == AppMenuNode::Kind::Submenu) {
            if (auto* inner = find_menu_item(node.items, id))
                return inner;
        }
    }
    return nullptr;
}

}
