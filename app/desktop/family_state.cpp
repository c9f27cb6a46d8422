/*
 * Reads and updates the shared family state file. `read_object` loads state.json as a JSON object
 * and falls back to an empty object on any trouble; `state_of` then picks out the two members.
 * `record_family_state` merges changes into the loaded object and writes it back atomically, but
 * only when something changed. Day numbers convert to and from "YYYY-MM-DD" through the
 * std::chrono civil calendar. `support_due` measures the gap from firstSeen to today against the
 * fixed notice delay.
 */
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
    // Only a regular file is read; a directory, device or FIFO leaves `text` empty and yields the
    // empty object.
    if (auto st = files.fstat(*fd); st && st->type == fs::FileType::Regular) {
        if (auto all = read_all(files, *fd))
            text = std::move(*all);
    }
    (void)files.close(*fd);
    if (!text || !is_valid_utf8(*text))
        return Json::object();
    // Parsing with exceptions off: malformed JSON becomes a discarded value instead of throwing.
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

std::string date_of_day(int64_t day)
{
    // The day number is read as a count of days since the epoch, so day 31 formats as
    // "1970-02-01".
    std::chrono::year_month_day date { std::chrono::sys_days { std::chrono::days { day } } };
    return fmt::format("{:04}-{:02}-{:02}", int(date.year()), unsigned(date.month()), unsigned(date.day()));
}

std::optional<int64_t> day_of_date(std::string_view text)
{
    // Shape first: exactly ten characters with dashes at positions 4 and 7, so "1970-2-01" is
    // refused before any digit is read.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (size_t i : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    // Reads a fixed run of ASCII digits; at most four digits, so the value cannot overflow
    // unsigned.
    auto number = [&](size_t at, size_t length) {
        unsigned value = 0;
        for (size_t i = at; i < at + length; ++i)
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        return value;
    };
    std::chrono::year_month_day date { std::chrono::year(int(number(0, 4))), std::chrono::month(number(5, 2)),
        std::chrono::day(number(8, 2)) };
    // The calendar refuses what it would carry over: month 13, 30 February.
    if (!date.ok())
        return std::nullopt;
    // Days since the epoch, e.g. "1970-02-01" gives 31.
    return std::chrono::sys_days(date).time_since_epoch().count();
}

int64_t today_utc()
{
    auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count();
    // A clock set before 1970 is clamped to day 0 rather than giving a negative day.
    return day < 0 ? 0 : day;
}

FamilyState read_family_state(std::string const& family_folder)
{
    return state_of(read_object(family_folder));
}

Result<FamilyState> record_family_state(std::string const& family_folder, bool record_first_seen, int64_t today, bool dismiss)
{
    // The whole object is kept, not just the two known members, so members written by other
    // applications survive the write.
    auto object = read_object(family_folder);
    auto const stored = state_of(object);
    FamilyState next = stored;
    next.support_dismissed = stored.support_dismissed || dismiss;
    // firstSeen only moves earlier. With stored day 40 and today 35 it becomes 35; with stored day
    // 30 it stays 30. A stored value that failed to parse counts as missing and is replaced.
    if (record_first_seen && (!stored.first_seen || today < *stored.first_seen))
        next.first_seen = today;
    // Nothing changed, so the file is not touched at all.
    if (next == stored)
        return next;
    // Only what changed is set: a member this application cannot read may
    // belong to another one of the family.
    if (next.first_seen != stored.first_seen)
        object["firstSeen"] = date_of_day(*next.first_seen);
    if (next.support_dismissed != stored.support_dismissed)
        object["supportDismissed"] = true;
    // Two-space indent; invalid UTF-8 in other members is replaced rather than making dump throw.
    auto text = object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    // A failed write returns the error, and the file keeps its previous content.
    TRY_VOID(atomic_write(file_of(family_folder), text));
    return next;
}

bool support_due(FamilyState const& state, int64_t today)
{
    // Example: with firstSeen 100, today 114 gives 14 and is due, while today 113 is not. Without
    // a firstSeen it is never due.
    return state.first_seen && !state.support_dismissed && today - *state.first_seen >= k_support_notice_days;
}

}
