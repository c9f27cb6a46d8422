#pragma once

// The operations that change notes: create, stamp-guarded save, rename,
// retitle, move (pictures travel along) and discarding a note left empty.
// Every change is recorded in the own-write registry before the system call
// that makes it, and pins and word targets follow a note that moves.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "assets.hpp"
#include "library.hpp"
#include "result.hpp"

namespace qm {

struct Workspace;

struct CreatedNote {
    std::string path;
    std::string stamp;
};

// {status: "ok", stamp} or {status: "conflict", current: {content, stamp}},
// either with {kept: [path, ...]} when the save kept another version aside.
struct SaveResult {
    enum class Status {
        Ok,
        Conflict,
    };
    Status status = Status::Ok;
    std::string stamp;   // Ok: the stamp of the text now on disk
    NoteContent current; // Conflict: what the file holds
    // Versions another program wrote that the save met and kept beside the
    // note as notes of their own (workspace paths); answered only when any.
    std::vector<std::string> kept;
};

[[nodiscard]] Result<CreatedNote> create_note(Workspace const& workspace, CreateArgs const& args);
[[nodiscard]] Result<SaveResult> save_note(Workspace const& workspace, SaveArgs const& args);
// Each answers the note's path afterwards, unchanged when nothing moved.
[[nodiscard]] Result<std::string> rename_note(Workspace const& workspace, RenameArgs const& args);
[[nodiscard]] Result<std::string> set_note_title(Workspace const& workspace, SetTitleArgs const& args);
[[nodiscard]] Result<std::string> move_note(Workspace const& workspace, MoveArgs const& args);
// Whether the note held only white space and was removed.
[[nodiscard]] Result<bool> discard_empty_note(Workspace const& workspace, PathArgs const& args);

// Gives the note at the NFC path `rel` (on disk at `absolute`) the stem
// `stem`, keeping its folder and its three-character extension as stored.
[[nodiscard]] Result<std::string> rename_note_file(Workspace const& workspace, std::string const& rel,
    std::string const& absolute, std::string_view stem);

// The rename of the note itself within a move.
struct NoteRename {
    std::string from_path; // workspace paths, as recorded in the registry
    std::string to_path;
    std::string from_absolute; // on-disk paths
    std::string to_absolute;

    bool operator==(NoteRename const&) const = default;
};

// What move_note_file did: the new path or the error that stopped it, and,
// either way, the pictures it carried and whether the note itself moved, so
// that the trash can undo them.
struct NoteMove {
    Result<std::string> path;
    std::vector<AssetCarry> carries;
    std::optional<NoteRename> renamed;
};

// Moves the existing note at the NFC path `rel` into the folder `target`
// (a path that passed folder_path), with its pictures. Does not itself check
// that the target exists.
[[nodiscard]] NoteMove move_note_file(Workspace const& workspace, std::string const& rel, std::string_view target);

// Puts back what a move that failed did: the note to where it was, then its
// pictures in reverse order (a moved one renamed back, a copy removed, a
// deduplicated one copied back). A note that cannot go back keeps its
// pictures with it. Answers whether everything is back.
[[nodiscard]] bool undo_note_move(Workspace const& workspace, NoteMove const& move);

void to_json(nlohmann::json& out, SaveResult const& result);

}
