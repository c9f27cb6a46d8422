#pragma once

// The application menu's managed state: the trees the page built, by id, and
// which one the desktop shows. Main thread only (built-ins run there).

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/platform/menus.hpp"

namespace qm::app {

struct MenuState {
    std::map<int64_t, std::vector<AppMenuNode>> menus;
    std::optional<int64_t> installed;
    int64_t next_id = 1;
};

}
