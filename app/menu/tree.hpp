#pragma once

// Reading the page's menu tree: the shape checks every "menu:*" built-in
// relies on, and the accelerator texts ("CmdOrCtrl+Shift+KeyZ") turned into
// the labels the desktop shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "app/platform/menus.hpp"

namespace qm::app {

inline constexpr size_t k_menu_max_depth = 4;
inline constexpr size_t k_menu_max_items = 500;

// The standard items every desktop knows by name.
[[nodiscard]] bool is_standard_item(std::string_view name);

// The tree of {"items": [...]}; a refusal names what is wrong, as a plain sentence.
[[nodiscard]] tl::expected<std::vector<AppMenuNode>, std::string> parse_menu_tree(nlohmann::json const& args);

// "CmdOrCtrl+Shift+KeyZ" → "<Control><Shift>z"; none for a text it cannot read.
[[nodiscard]] std::optional<std::string> accelerator_label(std::string_view accelerator);

// The action item with this id, or none.
[[nodiscard]] AppMenuNode* find_menu_item(std::vector<AppMenuNode>& tree, std::string_view id);

}
