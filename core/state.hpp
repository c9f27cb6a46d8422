#pragma once

// The workspace state: pinned notes and per-note word targets, kept in
// ".quillmere/state.json" so they travel with the workspace. Nothing is held
// in memory between operations; each one loads, changes and saves.
//
// The note, folder and trash operations carry the state along with
// rebase_state, forget_path and reapply_state_entries.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace qm {

struct Workspace;

inline constexpr uint32_t k_max_target = 10000000;

struct WorkspaceState {
    std::vector<std::string> pinned;          // oldest first; neither sorted nor deduplicated
    std::map<std::string, uint32_t> targets;  // byte order of the paths

    bool operator==(WorkspaceState const&) const = default;
};

// What forget_path took out, to be put back by reapply_state_entries.
struct TakenStateEntries {
    std::vector<std::string> pins;
    std::map<std::string, uint32_t> targets;

    bool operator==(TakenStateEntries const&) const = default;
};

// The state file below the root.
[[nodiscard]] std::string state_file_path(std::string_view root);

// The stored state. A missing, unreadable or damaged file is the empty state;
// pins that are not strings and targets out of range are dropped.
[[nodiscard]] WorkspaceState load_state(Workspace const& workspace);
// Writes the whole file through atomic_write, creating ".quillmere"; a
// ".quillmere" that is not a real folder is an io error.
[[nodiscard]] Result<void> save_state(Workspace const& workspace, WorkspaceState const& state);
// The state parsed from the file's text, or nothing when it is not JSON
// holding an object.
[[nodiscard]] std::optional<WorkspaceState> parse_state(std::string_view text);
// The file's bytes: two-space indented JSON and a final line feed.
[[nodiscard]] std::string state_file_text(WorkspaceState const& state);

// "stateGet", "statePin" and "stateSetTarget".
[[nodiscard]] Result<WorkspaceState> get_state(Workspace const& workspace);
[[nodiscard]] Result<WorkspaceState> pin_note(Workspace const& workspace, std::string_view path, bool pinned);
[[nodiscard]] Result<WorkspaceState> set_target(Workspace const& workspace, std::string_view path,
    std::optional<nlohmann::json> const& target);

// The path that `path` becomes when `old_path` moves to `new_path`: itself
// when it is `old_path`, moved along when it lies below it, else nothing.
// Bytewise: "Projects 2/a.md" does not lie below "Projects".
[[nodiscard]] std::optional<std::string> rebase_path(std::string_view old_path, std::string_view new_path, std::string_view path);
// Moves every pin (in place) and target key below `old_path`. A moved target
// replaces one already at its new key. Answers whether anything changed.
bool rebase_state(WorkspaceState& state, std::string_view old_path, std::string_view new_path);

// Moves the saved pins and targets at or below `old_path` to `new_path`,
// writing the state file only when something followed.
[[nodiscard]] Result<void> rebase_saved_state(Workspace const& workspace, std::string_view old_path, std::string_view new_path);
// Takes out the pins and targets of `path` and of everything below it.
[[nodiscard]] TakenStateEntries forget_path(WorkspaceState& state, std::string_view path);
// Puts taken entries back, moved from `old_path` to `new_path`: pins after
// the remaining ones unless already pinned, targets replacing what is there.
// Answers whether it added a pin or had any target to put back.
bool reapply_state_entries(WorkspaceState& state, std::vector<std::string> const& pins,
    std::map<std::string, uint32_t> const& targets, std::string_view old_path, std::string_view new_path);

// {"pinned": [...], "targets": {...}}
[[nodiscard]] nlohmann::json state_json(WorkspaceState const& state);

}
