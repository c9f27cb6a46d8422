#pragma once

// The user's preferences: the 14-key Settings record and "settings.json"
// beside the workspace. The file is read anew by every call; a missing or
// damaged file gives the defaults, and the next change writes a whole one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/fs.hpp"
#include "result.hpp"

namespace qm {

struct Settings {
    std::string theme = "system";    // "system", "light", "dark"
    std::string language = "system"; // "system", "en", "zh-Hans"
    std::string motion = "system";   // "system", "on", "off"
    std::string capture_hotkey = "Alt+Space";
    bool launch_at_login = false;
    bool typewriter = false;
    std::string export_watermark;              // at most 80 characters, no control character
    std::optional<std::string> export_folder;  // absolute, 1 to 1024 characters
    bool onboarded = false;
    std::string sidebar_sort = "edited"; // "edited", "titleAsc", "titleDesc"
    uint16_t zoom = 100;                 // 50, 60, ... 200
    bool check_updates = true;
    std::optional<uint64_t> update_checked_at; // milliseconds since the epoch, at most 2^53 - 1
    bool confirm_permanent_delete = true;

    bool operator==(Settings const&) const = default;
};

inline constexpr uint64_t k_max_safe_integer = 9007199254740991;

// The stored settings, defaults for what is missing or refused. A missing
// file gives the defaults; any other read failure, a file that is not UTF-8
// included, is "io". Never writes.
[[nodiscard]] Result<Settings> load_settings(fs::FileSystem& files, std::string const& path);
[[nodiscard]] Result<Settings> load_settings(std::string const& path);

// "settingsSet": applies every member of the object to the stored settings
// and writes the whole file. The first refused member, in byte order of the
// names, fails the call with "invalid_setting" and nothing is written. An
// empty object writes nothing.
[[nodiscard]] Result<Settings> update_settings(fs::FileSystem& files, std::string const& path, nlohmann::json const& value);
[[nodiscard]] Result<Settings> update_settings(std::string const& path, nlohmann::json const& value);

// Stores one member when it is acceptable. `zoom` is rounded to the nearest
// multiple of 10 and held within 50 to 200. False for an unknown key or a
// refused value, which leave the record as it was.
bool apply_setting(Settings& settings, std::string_view key, nlohmann::json const& value);

// The value when it is a JSON string equal to one of the three texts.
[[nodiscard]] std::optional<std::string> pick_allowed(nlohmann::json const& value, std::array<std::string_view, 3> const& allowed);

// A shortcut text: modifiers from Ctrl, Alt, Shift, Cmd (each once, in that
// order) joined by "+" to one key: 0-9, A-Z, F1-F20 or one of the twelve
// named keys. Only F keys go without a modifier, and only F keys take Shift
// alone.
[[nodiscard]] bool is_valid_accelerator(std::string_view text);

// The record as the operations answer it and "settings-changed" carries it.
[[nodiscard]] nlohmann::json settings_json(Settings const& settings);
// The file's bytes: 16 lines, keys in the record's order, a final line feed.
[[nodiscard]] std::string settings_file_text(Settings const& settings);

}
