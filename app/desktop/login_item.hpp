#pragma once

// The login item's two commands, over the desktop's login item.

#include <optional>

#include <nlohmann/json.hpp>

#include "app/platform/login_item.hpp"

namespace qm::app {

// `login_item_set` takes {enabled: boolean} and answers the state read back
// afterwards, which need not be the one asked for.
[[nodiscard]] nlohmann::json login_item_get(LoginItemBackend& backend);
[[nodiscard]] Result<nlohmann::json> login_item_set(LoginItemBackend& backend, std::optional<nlohmann::json> const& args);

}
