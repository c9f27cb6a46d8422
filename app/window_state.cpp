/*
 * Keeps window geometry as one JSON object whose keys are window labels and whose values hold x,
 * y, width, height and maximized. Each load and each save reads and parses the whole file again. A
 * save replaces one entry, skips the write when that entry already holds the same geometry, and
 * otherwise writes the whole map back through atomic_write. Labels that window_state_filter
 * refuses are never read or written. Parsing drops what it cannot read, so a save over a damaged
 * file keeps only the entries that parsed.
 */
#include "app/window_state.hpp"

#include <fstream>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "file_writes.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

// Accepts only JSON integers that fit an int: 10.5 and 3000000000 both give none, and so does a
// missing key; either drops the whole entry.
std::optional<int> whole(Json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    auto value = it->get<int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// A missing or unreadable file reads as the empty string, which parses to no object and so to an
// empty map.
std::string read_text(std::string const& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}

std::map<std::string, WindowGeometry> parse_window_states(std::string_view text)
{
    std::map<std::string, WindowGeometry> states;
    auto root = Json::parse(text, nullptr, false);
    if (!root.is_object())
        return states;
    for (auto const& [label, entry] : root.items()) {
        if (!entry.is_object())
            continue;
        auto x = whole(entry, "x");
        auto y = whole(entry, "y");
        auto width = whole(entry, "width");
        auto height = whole(entry, "height");
        // x and y may be zero or negative, but a width or height of 0 drops the entry; a missing
        // or non-boolean maximized reads as false.
        if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
            continue;
        auto maximized = entry.find("maximized");
        states[label] = WindowGeometry { *x, *y, *width, *height, maximized != entry.end() && maximized->is_boolean() && maximized->get<bool>() };
    }
    return states;
}

std::string window_states_text(std::map<std::string, WindowGeometry> const& states)
{
    Json root = Json::object();
    for (auto const& [label, geometry] : states) {
        root[label] = Json { { "x", geometry.x }, { "y", geometry.y }, { "width", geometry.width }, { "height", geometry.height },
            { "maximized", geometry.maximized } };
    }
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<WindowGeometry> load_window_state(std::string const& file, std::string const& label)
{
    if (!window_state_filter(label))
        return std::nullopt;
    auto states = parse_window_states(read_text(file));
    auto it = states.find(label);
    if (it == states.end())
        return std::nullopt;
    return it->second;
}

Result<void> save_window_state(std::string const& file, std::string const& label, WindowGeometry const& geometry)
{
    if (!window_state_filter(label))
        return {};
    auto states = parse_window_states(read_text(file));
    // An unchanged entry returns success without touching the file.
    if (auto it = states.find(label); it != states.end() && it->second == geometry)
        return {};
    states[label] = geometry;
    return atomic_write(file, window_states_text(states));
}

}
