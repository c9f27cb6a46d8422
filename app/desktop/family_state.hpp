#pragma once

// The family state file ("state.json" in the family folder), shared by the
// maker's applications: the day one of them first met the user, and whether
// the support notice was dismissed. Other applications keep members of their
// own in the same object, so a write touches only the two it sets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace qm::app {

struct FamilyState {
    std::optional<int64_t> first_seen; // whole days since 1970-01-01
    bool support_dismissed = false;

    bool operator==(FamilyState const&) const = default;
};

// The proleptic Gregorian calendar; day 0 is 1970-01-01, written "1970-01-01"
// (four-digit year, two-digit month and day).
[[nodiscard]] std::string date_of_day(int64_t day);
// The day of a "YYYY-MM-DD" text that names a real date, else none.
[[nodiscard]] std::optional<int64_t> day_of_date(std::string_view text);
[[nodiscard]] inline bool is_valid_date(std::string_view text) { return day_of_date(text).has_value(); }

// Today's day number by the system clock in UTC; 0 before 1970.
[[nodiscard]] int64_t today_utc();

// Never fails: a missing, unreadable or damaged file is the empty state, a
// firstSeen that is no valid date counts as missing, and only the JSON value
// true dismisses.
[[nodiscard]] FamilyState read_family_state(std::string const& family_folder);

// With `record_first_seen`, firstSeen becomes `today` when it is missing or
// later than today; with `dismiss`, supportDismissed becomes true. Writes
// only when one of them changed, keeping every other member of the file
// (a firstSeen it could not read included, when it does not set one).
[[nodiscard]] Result<FamilyState> record_family_state(std::string const& family_folder, bool record_first_seen, int64_t today, bool dismiss);

// The notice is due 14 days after firstSeen, until dismissed.
inline constexpr int64_t k_support_notice_days = 14;
[[nodiscard]] bool support_due(FamilyState const& state, int64_t today);

}
