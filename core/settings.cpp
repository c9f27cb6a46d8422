/*
 * Checks the user's preferences and stores them in their JSON file. apply_setting is the one gate
 * for every key. load_settings passes each stored member through it and keeps the default for any
 * it refuses. update_settings first loads the file, stops at the first refused member, and only
 * then writes the whole record with atomic_write. settings_object builds the same members for the
 * page, where nlohmann::json sorts the keys, and for the file, where ordered_json keeps the
 * record's order. Refusals quote the key and the value as compact_json prints it.
 */
#include "settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <fmt/format.h>

#include "args.hpp"
#include "errors.hpp"
#include "file_writes.hpp"
#include "library.hpp"
#include "unicode.hpp"

namespace qm {

namespace {

using Json = nlohmann::json;

// The allowed texts; pick_allowed compares them exactly, so case matters.
constexpr std::array<std::string_view, 3> k_themes { "system", "light", "dark" };
constexpr std::array<std::string_view, 3> k_languages { "system", "en", "zh-Hans" };
constexpr std::array<std::string_view, 3> k_motions { "system", "on", "off" };
constexpr std::array<std::string_view, 3> k_sidebar_sorts { "edited", "titleAsc", "titleDesc" };

// Key names accepted besides 0-9, A-Z and F1-F20.
constexpr std::string_view k_named_keys[] = {
    "Space", "Minus", "Equal", "Quote", "Comma", "Slash", "Period", "Backslash", "Semicolon", "Backquote",
    "BracketLeft", "BracketRight",
};
// Listed in the only order in which modifiers may appear; is_valid_accelerator compares their
// positions in this list.
constexpr std::string_view k_modifiers[] = { "Ctrl", "Alt", "Shift", "Cmd" };

// A string of at most `max_chars` code points without control characters.
bool is_clean_text(std::string const& text, size_t max_chars)
{
    if (!is_valid_utf8(text))
        return false;
    size_t count = 0;
    // Counting stops at the first code point beyond the limit: with max_chars 80, an 81st code
    // point is met while count is 80 and fails the text. An empty text passes.
    for (size_t offset = 0; offset < text.size(); ++count) {
        if (count == max_chars || is_control_character(next_code_point(text, offset)))
            return false;
    }
    return true;
}

std::optional<double> number_of(Json const& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

uint16_t rounded_zoom(double x)
{
    // Rounds half up to a step of 10 and then clamps: 104 gives 100, 105 gives 110, 44 gives 40
    // and then 50, and 250 gives 200.
    double stepped = std::floor(x / 10 + 0.5) * 10;
    if (!(stepped >= 50)) // NaN too
        return 50;
    if (stepped > 200)
        return 200;
    return static_cast<uint16_t>(stepped);
}

// Takes milliseconds in any of nlohmann's three number kinds, as long as the value is whole, not
// negative and at most 2^53 - 1. So 1000.0 gives 1000, while 1.5 and -1 give nothing.
std::optional<uint64_t> checked_at(Json const& value)
{
    if (auto const* u = value.get_ptr<Json::number_unsigned_t const*>())
        return *u <= k_max_safe_integer ? std::optional<uint64_t>(*u) : std::nullopt;
    if (auto const* i = value.get_ptr<Json::number_integer_t const*>())
        return *i >= 0 && static_cast<uint64_t>(*i) <= k_max_safe_integer ? std::optional<uint64_t>(*i) : std::nullopt;
    if (auto const* f = value.get_ptr<Json::number_float_t const*>()) {
        double x = *f;
        if (std::isfinite(x) && x == std::trunc(x) && x >= 0 && x <= static_cast<double>(k_max_safe_integer))
            return static_cast<uint64_t>(x);
    }
    return std::nullopt;
}

// Only a JSON boolean is taken; 0, 1 or "true" leave the field as it was.
bool set_bool(bool& field, Json const& value)
{
    if (!value.is_boolean())
        return false;
    field = value.get<bool>();
    return true;
}

bool set_choice(std::string& field, Json const& value, std::array<std::string_view, 3> const& allowed)
{
    auto picked = pick_allowed(value, allowed);
    if (!picked)
        return false;
    field = std::move(*picked);
    return true;
}

std::string json_string(std::string const& text)
{
    // The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing, so keys and
    // values from any input can be quoted.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Compact JSON as messages show it: no spaces, and floating-point numbers in
// the same layout as every other message ("105.0", "1e16").
std::string compact_json(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
        return std::to_string(value.get<Json::number_integer_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value.get<Json::number_unsigned_t>());
    case Json::value_t::number_float: {
        double x = value.get<double>();
        // Infinity and NaN have no JSON form and print as null.
        return std::isfinite(x) ? float_display(x) : "null";
    }
    case Json::value_t::string:
        return json_string(value.get_ref<std::string const&>());
    case Json::value_t::array: {
        std::string out = "[";
        for (auto const& element : value) {
            // The opening bracket is the only character before the first element, so a size above
            // 1 means a comma is due.
            if (out.size() > 1)
                out.push_back(',');
            out += compact_json(element);
        }
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        // Members come in the object's own order, which nlohmann::json sorts by name.
        for (auto const& [key, member] : value.items()) {
            if (out.size() > 1)
                out.push_back(',');
            out += json_string(key) + ":" + compact_json(member);
        }
        return out + "}";
    }
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return "null";
}

// For key "theme" and value "blue" the message reads: theme: "blue" is not a valid setting.
CommandError refused(std::string_view key, Json const& value)
{
    return { "invalid_setting", fmt::format("{}: {} is not a valid setting", key, compact_json(value)) };
}

}

std::optional<std::string> pick_allowed(Json const& value, std::array<std::string_view, 3> const& allowed)
{
    if (!value.is_string())
        return std::nullopt;
    auto const& text = value.get_ref<std::string const&>();
    for (auto choice : allowed) {
        if (text == choice)
            return text;
    }
    return std::nullopt;
}

bool is_valid_accelerator(std::string_view text)
{
    // The key is whatever follows the last "+". "Ctrl+Shift+K" splits into key "K" and modifiers
    // "Ctrl+Shift", while "Ctrl++" has an empty key and fails.
    auto plus = text.rfind('+');
    std::string_view key = plus == std::string_view::npos ? text : text.substr(plus + 1);

    bool is_f_key = false;
    if (key.size() == 1) {
        char c = key[0];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
            return false;
    } else if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        int number = key[1] - '0';
        if (key.size() == 3) {
            if (key[2] < '0' || key[2] > '9')
                return false;
            number = number * 10 + (key[2] - '0');
        }
        if (number > 20)
            return false;
        is_f_key = true;
    } else if (std::find(std::begin(k_named_keys), std::end(k_named_keys), key) == std::end(k_named_keys)) {
        return false;
    }
    // A key with no modifier is valid only as an F key.
    if (plus == std::string_view::npos)
        return is_f_key;

    std::string_view rest = text.substr(0, plus);
    int previous = -1;
    bool beyond_shift = false;
    size_t start = 0;
    // Each modifier's position must rise, so "Ctrl+Alt" passes while "Alt+Ctrl" and "Alt+Alt"
    // fail. An empty piece, as in "+K" or "Ctrl++K", is no modifier and fails too.
    for (;;) {
        size_t end = rest.find('+', start);
        std::string_view token = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto found = std::find(std::begin(k_modifiers), std::end(k_modifiers), token);
        if (found == std::end(k_modifiers))
            return false;
        int rank = static_cast<int>(found - std::begin(k_modifiers));
        if (rank <= previous)
            return false;
        previous = rank;
        beyond_shift = beyond_shift || token != "Shift";
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // "Shift+A" fails here, while "Shift+F5" and "Ctrl+A" pass.
    return is_f_key || beyond_shift;
}

bool apply_setting(Settings& settings, std::string_view key, Json const& value)
{
    // Tests the key against each known name in turn. A known key with a refused value and an
    // unknown key both end in false and leave the record untouched.
    if (key == "theme")
        return set_choice(settings.theme, value, k_themes);
    if (key == "language")
        return set_choice(settings.language, value, k_languages);
    if (key == "motion")
        return set_choice(settings.motion, value, k_motions);
    if (key == "sidebarSort")
        return set_choice(settings.sidebar_sort, value, k_sidebar_sorts);
    if (key == "launchAtLogin")
        return set_bool(settings.launch_at_login, value);
    if (key == "typewriter")
        return set_bool(settings.typewriter, value);
    if (key == "onboarded")
        return set_bool(settings.onboarded, value);
    if (key == "checkUpdates")
        return set_bool(settings.check_updates, value);
    if (key == "confirmPermanentDelete")
        return set_bool(settings.confirm_permanent_delete, value);
    if (key == "captureHotkey") {
        // The text is copied only after the check, so a refused hotkey keeps the previous one.
        if (!value.is_string() || !is_valid_accelerator(value.get_ref<std::string const&>()))
            return false;
        settings.capture_hotkey = value.get<std::string>();
        return true;
    }
    if (key == "exportWatermark") {
        if (!value.is_string() || !is_clean_text(value.get_ref<std::string const&>(), 80))
            return false;
        settings.export_watermark = value.get<std::string>();
        return true;
    }
    if (key == "exportFolder") {
        // Null clears the folder. Any other value must be a string that starts with "/", has no
        // control characters and is at most 1024 code points long.
        if (value.is_null()) {
            settings.export_folder.reset();
            return true;
        }
        if (!value.is_string())
            return false;
        auto const& text = value.get_ref<std::string const&>();
        if (!text.starts_with('/') || !is_clean_text(text, 1024))
            return false;
        settings.export_folder = text;
        return true;
    }
    if (key == "zoom") {
        // Any JSON number is taken here and rounded; update_settings refuses off-step values
        // before they reach this.
        auto x = number_of(value);
        if (!x)
            return false;
        settings.zoom = rounded_zoom(*x);
        return true;
    }
    if (key == "updateCheckedAt") {
        // Null clears the time of the last check.
        if (value.is_null()) {
            settings.update_checked_at.reset();
            return true;
        }
        auto at = checked_at(value);
        if (!at)
            return false;
        settings.update_checked_at = *at;
        return true;
    }
    return false;
}

Result<Settings> load_settings(fs::FileSystem& files, std::string const& path)
{
    Settings settings;
    // O_NONBLOCK: a FIFO in the file's place must not hang the call.
    auto fd = files.open(path, O_RDONLY | O_NONBLOCK);
    if (!fd) {
        // Only a missing file means defaults; every other open error fails with io.
        if (fd.error() == ENOENT)
            return settings;
        return fail(io_error(fd.error()));
    }
    auto text = read_all(files, *fd);
    (void)files.close(*fd);
    if (!text)
        return fail(io_error(text.error()));
    if (!is_valid_utf8(*text))
        return fail(io_error_message("stream did not contain valid UTF-8"));

    // Parsed without exceptions. Malformed JSON comes back discarded and gives the defaults, as a
    // top-level array or number does.
    Json stored = Json::parse(*text, nullptr, false);
    if (stored.is_discarded() || !stored.is_object())
        return settings;
    // Members in byte order of their names, each on its own: a refused one
    // keeps the default and the others still count.
    for (auto const& [key, value] : stored.items())
        (void)apply_setting(settings, key, value);
    return settings;
}

Result<Settings> load_settings(std::string const& path)
{
    return load_settings(fs::system_fs(), path);
}

Result<Settings> update_settings(fs::FileSystem& files, std::string const& path, Json const& value)
{
    // A value that is not an object fails before the file is read.
    if (!value.is_object())
        return fail("invalid_setting", "settings must be an object");
    // A failed load, such as a file that is not UTF-8, fails the update before anything is
    // applied.
    auto settings = TRY(load_settings(files, path));
    // With nothing to change, the stored values are answered and nothing is written.
    if (value.empty())
        return settings;
    // Changes go into a local copy, and an early return on a refusal drops them, so the file never
    // holds part of an update.
    for (auto const& [key, member] : value.items()) {
        // A zoom the pages send is already one of the steps; another value is
        // refused rather than rounded.
        if (key == "zoom") {
            auto x = number_of(member);
            // Example: 100.0 equals its rounding and passes, while 105 rounds to 110 and is
            // refused.
            if (!x || *x != static_cast<double>(rounded_zoom(*x)))
                return fail(refused(key, member));
        }
        if (!apply_setting(settings, key, member))
            return fail(refused(key, member));
    }
    // The whole record is written, so members that were missing or refused in the old file are
    // saved with their defaults.
    TRY_VOID(atomic_write(files, path, settings_file_text(settings)));
    return settings;
}

Result<Settings> update_settings(std::string const& path, Json const& value)
{
    return update_settings(fs::system_fs(), path, value);
}

namespace {

template<typename Object>
Object settings_object(Settings const& settings)
{
    // Both object kinds are built from this one list, so the page and the file name the same
    // fourteen members.
    Object out = Object::object();
    out["theme"] = settings.theme;
    out["language"] = settings.language;
    out["motion"] = settings.motion;
    out["captureHotkey"] = settings.capture_hotkey;
    out["launchAtLogin"] = settings.launch_at_login;
    out["typewriter"] = settings.typewriter;
    out["exportWatermark"] = settings.export_watermark;
    // An unset optional is written as null rather than left out.
    out["exportFolder"] = settings.export_folder ? Object(*settings.export_folder) : Object(nullptr);
    out["onboarded"] = settings.onboarded;
    out["sidebarSort"] = settings.sidebar_sort;
    out["zoom"] = settings.zoom;
    out["checkUpdates"] = settings.check_updates;
    out["updateCheckedAt"] = settings.update_checked_at ? Object(*settings.update_checked_at) : Object(nullptr);
    out["confirmPermanentDelete"] = settings.confirm_permanent_delete;
    return out;
}

}

Json settings_json(Settings const& settings)
{
    return settings_object<Json>(settings);
}

std::string settings_file_text(Settings const& settings)
{
    auto file = settings_object<nlohmann::ordered_json>(settings);
    // Two-space indent, invalid UTF-8 replaced rather than thrown on, and a line feed after the
    // closing brace.
    return file.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}
