#include "app/desktop/family_state.hpp"

#include <chrono>
#include <fcntl.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "file_writes.hpp"
#include "library.hpp"
#include "platform/fs.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

std::string file_of(std::string const& folder)
{
    return folder + "/state.json";
}

// The file's object, or an empty one for anything that is not a JSON object
// in UTF-8 text.
Json read_object(std::string const& family_folder)
{
    auto& files = fs::system_fs();
    // Non-blocking, so a FIFO put in its place cannot hold start-up.
    auto fd = files.open(file_of(family_folder), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!fd)
        return Json::object();
    std::optional<std::string> text;
    if (auto st = files.fstat(*fd); st && st->type == fs::FileType::Regular) {
        if (auto all = read_all(files, *fd))
            text = std::move(*all);
    }
    (void)files.close(*fd);
    if (!text || !is_valid_utf8(*text))
        return Json::object();
    auto parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return Json::object();
    return parsed;
}

FamilyState state_of(Json const& object)
{
    FamilyState state;
    if (auto it = object.find("firstSeen"); it != object.end() && it->is_string())
        state.first_seen = day_of_date(it->get_ref<std::string const&>());
    if (auto it = object.find("supportDismissed"); it != object.end())
        state.support_dismissed = it->is_boolean() && it->get<bool>();
    return state;
}

}

int64_t days_from_civil(int64_t year, unsigned month, unsigned day)
{
    // Eras of 400 years (146097 days), each counted from a 1 March.
    year -= month <= 2 ? 1 : 0;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    auto year_of_era = static_cast<unsigned>(year - era * 400);
    unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<int64_t>(day_of_era) - 719468;
}

CivilDate civil_from_days(int64_t day)
{
    int64_t z = day + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    auto day_of_era = static_cast<unsigned>(z - era * 146097);
    unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t year = static_cast<int64_t>(year_of_era) + era * 400;
    unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    unsigned shifted_month = (5 * day_of_year + 2) / 153;
    unsigned d = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    unsigned m = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    return { year + (m <= 2 ? 1 : 0), m, d };
}

std::string date_of_day(int64_t day)
{
    auto date = civil_from_days(day);
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::optional<int64_t> day_of_date(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    auto number = [&](size_t at, size_t length) {
        unsigned value = 0;
        for (size_t i = at; i < at + length; ++i)
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        return value;
    };
    CivilDate date { number(0, 4), number(5, 2), number(8, 2) };
    // The calendar refuses what it would carry over: month 13, 30 February.
    if (date.month < 1 || date.month > 12 || date.day < 1)
        return std::nullopt;
    auto day = days_from_civil(date.year, date.month, date.day);
    if (civil_from_days(day) != date)
        return std::nullopt;
    return day;
}

int64_t today_utc()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : seconds / 86400;
}

FamilyState read_family_state(std::string const& family_folder)
{
    return state_of(read_object(family_folder));
}

Result<FamilyState> record_family_state(std::string const& family_folder, bool record_first_seen, int64_t today, bool dismiss)
{
    auto object = read_object(family_folder);
    auto const stored = state_of(object);
    FamilyState next = stored;
    next.support_dismissed = stored.support_dismissed || dismiss;
    if (record_first_seen && (!stored.first_seen || today < *stored.first_seen))
        next.first_seen = today;
    if (next == stored)
        return next;
    // Only what changed is set: a member this application cannot read may
    // belong to another one of the family.
    if (next.first_seen != stored.first_seen)
        object["firstSeen"] = date_of_day(*next.first_seen);
    if (next.support_dismissed != stored.support_dismissed)
        object["supportDismissed"] = true;
    auto text = object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    TRY_VOID(atomic_write(file_of(family_folder), text));
    return next;
}

bool support_due(FamilyState const& state, int64_t today)
{
    return state.first_seen && !state.support_dismissed && today - *state.first_seen >= k_support_notice_days;
}

}
