/*
 * Keeps a workspace's pinned notes and per-note targets in .quillmere/state.json below the root.
 * load_state turns any failure to find, read or parse that file into an empty state, so the next
 * save_state replaces a damaged file with a whole one. pin_note and set_target check the path,
 * load the state, change it, and save only when something differs. rebase_saved_state, forget_path
 * and reapply_state_entries let a renamed, removed or restored note or folder carry its pins and
 * targets along, matching entries by path prefix at a '/' boundary.
 */
#include "state.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "entry_files.hpp"
#include "errors.hpp"
#include "file_writes.hpp"
#include "library.hpp"
#include "paths.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

using Json = nlohmann::json;

// A stored target: a whole number in range, also when written with a zero
// fraction (5.0), as hand-edited files may have it.
std::optional<uint32_t> stored_target(Json const& value)
{
    // Numbers of any nlohmann kind count when they are whole and from 1 to k_max_target: 5.0 gives
    // 5, while 0 and 2.5 give nothing.
    if (auto const* u = value.get_ptr<Json::number_unsigned_t const*>())
        return *u >= 1 && *u <= k_max_target ? std::optional<uint32_t>(static_cast<uint32_t>(*u)) : std::nullopt;
    if (auto const* i = value.get_ptr<Json::number_integer_t const*>())
        return *i >= 1 && *i <= k_max_target ? std::optional<uint32_t>(static_cast<uint32_t>(*i)) : std::nullopt;
    if (auto const* f = value.get_ptr<Json::number_float_t const*>()) {
        double x = *f;
        if (std::isfinite(x) && x == std::trunc(x) && x >= 1 && x <= k_max_target)
            return static_cast<uint32_t>(x);
    }
    return std::nullopt;
}

// A target as the caller gives it: a JSON integer, never a float or a text.
std::optional<uint32_t> requested_target(Json const& value)
{
    // is_number_integer covers both signed and unsigned JSON integers, so 5 passes and 5.0 is
    // refused.
    if (value.is_number_integer())
        return stored_target(value);
    return std::nullopt;
}

bool is_at_or_below(std::string_view entry, std::string_view path)
{
    // The '/' boundary keeps siblings apart: "a/b.md" is at or below "a", "ab.md" is not, and "a"
    // matches itself.
    return entry.starts_with(path) && (entry.size() == path.size() || entry[path.size()] == '/');
}

bool note_exists(Workspace const& workspace, std::string const& path)
{
    auto entry = resolve_entry(workspace.fs(), workspace.root, path);
    // A folder or any other non-regular entry at the path does not count as a note.
    return entry && entry->stat.type == fs::FileType::Regular;
}

}

std::string state_file_path(std::string_view root)
{
    return join_fs(root, ".quillmere/state.json");
}

std::optional<WorkspaceState> parse_state(std::string_view text)
{
    // Text that is not UTF-8, or not a JSON object, gives no state. Inside an object, pins that
    // are not strings and targets out of range are dropped one at a time while the rest are kept,
    // repeated pins included.
    if (!is_valid_utf8(text))
        return std::nullopt;
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    WorkspaceState state;
    if (auto it = parsed.find("pinned"); it != parsed.end() && it->is_array()) {
        for (auto const& pin : *it) {
            if (pin.is_string())
                state.pinned.push_back(pin.get<std::string>());
        }
    }
    if (auto it = parsed.find("targets"); it != parsed.end() && it->is_object()) {
        for (auto const& [key, value] : it->items()) {
            if (auto target = stored_target(value))
                state.targets.emplace(key, *target);
        }
    }
    return state;
}

std::string state_file_text(WorkspaceState const& state)
{
    // "pinned" always comes before "targets" in the file, and the targets follow the state's map
    // order.
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    file["pinned"] = state.pinned;
    auto& targets = file["targets"] = nlohmann::ordered_json::object();
    for (auto const& [path, target] : state.targets)
        targets[path] = target;
    return file.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

WorkspaceState load_state(Workspace const& workspace)
{
    auto& files = workspace.fs();
    // Looked up as save_state writes it: a ".quillmere" link is never followed,
    // so state from outside the workspace is never read either.
    auto folder = own_folder_below_root(workspace, ".quillmere", CreateMissing::No);
    // If either check fails, the answer is the empty state.
    if (!folder || !*folder)
        return {};
    auto fd = open_note_file(files, join_fs(**folder, "state.json"));
    if (!fd)
        return {};
    auto text = read_all(files, *fd);
    (void)files.close(*fd);
    if (!text)
        return {};
    // A file that does not parse as state reads as empty, so the next save overwrites it.
    return parse_state(*text).value_or(WorkspaceState {});
}

Result<void> save_state(Workspace const& workspace, WorkspaceState const& state)
{
    // Made here rather than by atomic_write, which would follow a ".quillmere"
    // link and write the state wherever it points.
    auto folder = TRY(own_folder_below_root(workspace, ".quillmere", CreateMissing::Yes));
    return atomic_write(workspace.fs(), join_fs(*folder, "state.json"), state_file_text(state));
}

Result<WorkspaceState> get_state(Workspace const& workspace)
{
    // Only the root is checked; a missing or unreadable state file still answers an empty state.
    TRY_VOID(require_root(workspace));
    return load_state(workspace);
}

Result<WorkspaceState> pin_note(Workspace const& workspace, std::string_view input, bool pinned)
{
    // The path is checked before the root, so a bad path is reported even when the root is
    // missing.
    auto path = TRY(note_path(input));
    TRY_VOID(require_root(workspace));
    // The note is looked up before the state is loaded, whichever way the pin is asked to go.
    bool exists = note_exists(workspace, path);
    auto state = load_state(workspace);

    bool is_pinned = std::find(state.pinned.begin(), state.pinned.end(), path) != state.pinned.end();
    // There is nothing to change, so the state is answered without writing.
    if (is_pinned == pinned)
        return state;
    if (pinned) {
        // Only a new pin needs the note; unpinning clears pins of notes that are gone.
        if (!exists)
            return fail(not_found_error("note", path));
        state.pinned.push_back(path);
    } else {
        // Removes every copy of the path.
        std::erase(state.pinned, path);
    }
    TRY_VOID(save_state(workspace, state));
    return state;
}

Result<WorkspaceState> set_target(Workspace const& workspace, std::string_view input, std::optional<Json> const& target)
{
    auto path = TRY(note_path(input));
    TRY_VOID(require_root(workspace));
    bool exists = note_exists(workspace, path);
    auto state = load_state(workspace);

    if (!target) {
        // Clearing a target that was never set writes nothing.
        if (state.targets.erase(path) == 0)
            return state;
        TRY_VOID(save_state(workspace, state));
        return state;
    }
    auto value = requested_target(*target);
    // The value is checked before the note, so a bad value for a missing note reports
    // invalid_args.
    if (!value)
        return fail("invalid_args", fmt::format("target must be a whole number from 1 to {}", k_max_target));
    if (!exists)
        return fail(not_found_error("note", path));
    // Setting the same number again writes nothing.
    if (auto it = state.targets.find(path); it != state.targets.end() && it->second == *value)
        return state;
    state.targets.insert_or_assign(path, *value);
    TRY_VOID(save_state(workspace, state));
    return state;
}

std::optional<std::string> rebase_path(std::string_view old_path, std::string_view new_path, std::string_view path)
{
    // Replaces the `old_path` prefix: old "a", new "b/c" and path "a/x.md" give "b/c/x.md", while
    // "ab.md" gives nothing.
    if (!is_at_or_below(path, old_path))
        return std::nullopt;
    std::string out(new_path);
    out.append(path.substr(old_path.size()));
    return out;
}

bool rebase_state(WorkspaceState& state, std::string_view old_path, std::string_view new_path)
{
    bool changed = false;
    for (auto& pin : state.pinned) {
        if (auto moved = rebase_path(old_path, new_path, pin)) {
            changed = changed || *moved != pin;
            pin = std::move(*moved);
        }
    }
    // Keys are gathered first because renaming one means extracting and reinserting a map entry,
    // which must not happen while the map is being iterated.
    std::vector<std::pair<std::string, std::string>> moves;
    for (auto const& [key, target] : state.targets) {
        if (auto moved = rebase_path(old_path, new_path, key))
            moves.emplace_back(key, std::move(*moved));
    }
    // In byte order of the old keys, each taken out before it goes in again.
    for (auto const& [old_key, new_key] : moves) {
        uint32_t target = state.targets.extract(old_key).mapped();
        changed = changed || old_key != new_key;
        // insert_or_assign replaces any target already stored at the new key.
        state.targets.insert_or_assign(new_key, target);
    }
    return changed;
}

Result<void> rebase_saved_state(Workspace const& workspace, std::string_view old_path, std::string_view new_path)
{
    // Nothing moves, so the state file is not even read.
    if (old_path == new_path)
        return {};
    WorkspaceState state = load_state(workspace);
    // The file is written only when some pin or key actually changed.
    if (rebase_state(state, old_path, new_path))
        TRY_VOID(save_state(workspace, state));
    return {};
}

TakenStateEntries forget_path(WorkspaceState& state, std::string_view path)
{
    TakenStateEntries taken;
    // Each matching pin is moved into `taken` before erase_if drops what is left of it.
    std::erase_if(state.pinned, [&](std::string& pin) {
        if (!is_at_or_below(pin, path))
            return false;
        taken.pins.push_back(std::move(pin));
        return true;
    });
    for (auto it = state.targets.begin(); it != state.targets.end();) {
        if (is_at_or_below(it->first, path)) {
            // The iterator steps on before its node is extracted, so it stays valid.
            taken.targets.insert(state.targets.extract(it++));
        } else {
            ++it;
        }
    }
    return taken;
}

bool reapply_state_entries(WorkspaceState& state, std::vector<std::string> const& pins,
    std::map<std::string, uint32_t> const& targets, std::string_view old_path, std::string_view new_path)
{
    // The caller took the entries with forget_path, so each is `old_path` or below it.
    auto moved = [&](std::string_view entry) {
        // std::min keeps substr in range even if an entry is shorter than old_path.
        return std::string(new_path) + std::string(entry.substr(std::min(old_path.size(), entry.size())));
    };
    bool added = false;
    for (auto const& pin : pins) {
        auto path = moved(pin);
        // A pin already present at its new path is not added twice.
        if (std::find(state.pinned.begin(), state.pinned.end(), path) != state.pinned.end())
            continue;
        state.pinned.push_back(std::move(path));
        added = true;
    }
    for (auto const& [key, target] : targets)
        state.targets.insert_or_assign(moved(key), target);
    // True whenever any target was given, even when the stored value was already the same.
    return added || !targets.empty();
}

Json state_json(WorkspaceState const& state)
{
    // Starting from an explicit object makes an empty map come out as {} rather than null.
    Json targets = Json::object();
    for (auto const& [path, target] : state.targets)
        targets[path] = target;
    return Json { { "pinned", state.pinned }, { "targets", std::move(targets) } };
}

}
