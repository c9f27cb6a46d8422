#include "app/desktop/family_state.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "file_writes.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

bool is_leap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int64_t year, int month)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

std::string file_of(std::string const& folder)
{
    return folder + "/state.json";
}

}

std::string date_of_day(int64_t day)
{
    // Civil date from a day count (proleptic Gregorian).
    int64_t z = day + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++year;
    return fmt::format("{:04}-{:02}-{:02}", year, m, d);
}

bool is_valid_date(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    auto number = [&](size_t at, size_t length) {
        int value = 0;
        for (size_t i = at; i < at + length; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    int year = number(0, 4);
    int month = number(5, 2);
    int day = number(8, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

FamilyState read_family_state(std::string const& family_folder)
{
    FamilyState state;
    std::ifstream in(file_of(family_folder), std::ios::binary);
    if (!in)
        return state;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return state;
    state.object = std::move(parsed);
    if (auto it = state.object.find("firstSeen"); it != state.object.end() && it->is_string() && is_valid_date(it->get_ref<std::string const&>()))
        state.first_seen = it->get<std::string>();
    if (auto it = state.object.find("supportDismissed"); it != state.object.end() && it->is_boolean())
        state.support_dismissed = it->get<bool>();
    return state;
}

Result<FamilyState> record_family_state(std::string const& family_folder, bool set_first_seen, int64_t day, bool set_dismissed)
{
    auto state = read_family_state(family_folder);
    bool changed = false;
    if (set_first_seen) {
        auto today = date_of_day(day);
        // Dates of this form order as text.
        if (!state.first_seen || today < *state.first_seen) {
            state.first_seen = today;
            changed = true;
        }
    }
    if (set_dismissed && !state.support_dismissed) {
        state.support_dismissed = true;
        changed = true;
    }
    if (!changed)
        return state;
    if (state.first_seen)
        state.object["firstSeen"] = *state.first_seen;
    else
        state.object.erase("firstSeen");
    if (state.support_dismissed)
        state.object["supportDismissed"] = true;
    else
        state.object.erase("supportDismissed");
    auto text = state.object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    TRY_VOID(atomic_write(file_of(family_folder), text));
    return state;
}

}
