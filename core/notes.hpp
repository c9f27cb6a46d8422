#pragma once

// The operations that change notes: create, stamp-guarded save, rename,
// retitle, move (pictures travel along) and discarding a note left empty.
// Every change is recorded in the own-write registry before the system call
// that makes it, and pins and word targets follow a note that moves.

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

// {status: "ok", stamp} or {status: "conflict", current: {content, stamp}}.
struct SaveResult {
    enum class Status {
        Ok,
        Conflict,
    };
    Status status = Status::Ok;
    std::string stamp;   // Ok: the stamp of the text now on disk
    NoteContent current; // Conflict: what the file holds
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

// What move_note_file did: the new path or the error that stopped it, and,
// either way, the pictures it carried, so that the trash can undo them.
struct NoteMove {
    Result<std::string> path;
    std::vector<AssetCarry> carries;
};

// Moves the existing note at the NFC path `rel` into the folder `target`
// (a path that passed folder_path), with its pictures. Does not itself check
// that the target exists.
[[nodiscard]] NoteMove move_note_file(Workspace const& workspace, std::string const& rel, std::string_view target);

void to_json(nlohmann::json& out, SaveResult const& result);

}
