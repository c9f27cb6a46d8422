#pragma once

// The family state file ("state.json" in the family folder), shared by the
// maker's applications: when one of them was first seen, and whether the
// support notice was dismissed.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace qm::app {

struct FamilyState {
    std::optional<std::string> first_seen; // YYYY-MM-DD
    bool support_dismissed = false;
    // The file's object as read, so members of other applications survive a write.
    nlohmann::json object = nlohmann::json::object();
};

// Never fails: a missing, unreadable or damaged file is the empty state, and
// a firstSeen that is no valid date counts as missing.
[[nodiscard]] FamilyState read_family_state(std::string const& family_folder);

// firstSeen becomes the earlier of the stored date and `day` (days since
// 1970-01-01) when `set_first_seen`; supportDismissed becomes true when
// `set_dismissed`. Writes only what changed, pretty-printed, by rename.
[[nodiscard]] Result<FamilyState> record_family_state(std::string const& family_folder, bool set_first_seen, int64_t day, bool set_dismissed);

// "1970-01-01" for day 0.
[[nodiscard]] std::string date_of_day(int64_t day);
[[nodiscard]] bool is_valid_date(std::string_view text);

}
