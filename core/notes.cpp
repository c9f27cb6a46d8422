/*
 * Carries out the changes a user makes to notes: creating one, saving against the stamp the page
 * last read, renaming, retitling, moving with its pictures, putting a failed move back, and
 * removing a note left blank. Each operation first checks its path and name, then finds the note
 * on disk through find_note or resolve_entry. Before each file-system call that changes a note, it
 * records the path in the workspace's own-write registry with what the call will leave there.
 * Rewrites of existing text go through rewrite_note_text, which rewrites any version met
 * meanwhile. A move reports what it did even when it stops, so undo_note_move can reverse it.
 */
#include "notes.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

#include "checked_replace.hpp"
#include "conflict_copy.hpp"
#include "entry_files.hpp"
#include "errors.hpp"
#include "file_writes.hpp"
#include "note_text.hpp"
#include "own_writes.hpp"
#include "paths.hpp"
#include "pictures.hpp"
#include "stamp.hpp"
#include "state.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

Result<std::string> read_note_bytes(fs::FileSystem& files, std::string const& absolute)
{
    auto fd = open_note_file(files, absolute);
    if (!fd)
        return fail(io_error(fd.error()));
    // The descriptor is closed before the read result is checked, so a failed read does not leave
    // it open; a failed close is ignored because the bytes are already in hand.
    auto bytes = read_all(files, *fd);
    (void)files.close(*fd);
    if (!bytes)
        return fail(io_error(bytes.error()));
    return std::move(*bytes);
}

// A rewrite of a note another program keeps writing gives up after this
// many versions of it.
constexpr int k_rewrite_attempts = 4;

// Writes `rewrite(text)` over the note read as `text`. A version another
// program wrote meanwhile is rewritten in its turn, so nothing it wrote is
// lost; one that keeps changing is left as it stands.
template<typename Rewrite>
Result<void> rewrite_note_text(Workspace const& workspace, std::string const& rel, std::string const& absolute, std::string text, Rewrite rewrite)
{
    // Each pass checks and rewrites the text it holds, records the result, then replaces the file
    // only if it still holds that text.
    for (int attempt = 1;; ++attempt) {
        if (!is_valid_utf8(text))
            return fail(not_utf8_error(rel));
        std::string const rewritten = rewrite(text);
        // When the rewrite changes nothing, there is nothing to write and nothing is recorded.
        if (rewritten == text)
            return {};
        // The record comes before the replace, so the watcher can take the change it sees as this
        // program's own.
        record_own_write(*workspace.own_writes, rel, OwnWriteOutcome::bytes(rewritten));
        auto replaced = TRY(safe_replace_checked(workspace.fs(), absolute, rewritten, text, conflict_keep_aside(workspace, absolute)));
        // Only when the file held another version does `current` carry it; without one, the
        // rewrite stands on disk.
        if (!replaced.current)
            return {};
        // Worked through: attempts 1 to 3 each meet a newer version and rewrite it; if attempt 4
        // meets one too, the function gives up with kept_changing_error and leaves that version as
        // it is.
        if (attempt == k_rewrite_attempts)
            return fail(kept_changing_error(rel));
        text = std::move(*replaced.current);
    }
}

// Steps through the text one code point at a time, because next_code_point advances `offset`. The
// caller has already checked that the text is valid UTF-8. Empty text holds no other character, so
// it counts as blank.
bool only_text_space(std::string_view text)
{
    for (size_t offset = 0; offset < text.size();) {
        if (!is_text_space(next_code_point(text, offset)))
            return false;
    }
    return true;
}

Result<void> write_new_file(fs::FileSystem& files, std::string const& absolute, std::string_view content)
{
    // O_EXCL: a note that appeared after its name was chosen is never replaced.
    auto fd = files.open(absolute, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (!fd)
        return fail(io_error(fd.error()));
    // A failed write or flush leaves the note as far as it got: the page still
    // holds the text and saves it again.
    auto written = write_all(files, *fd, content);
    // The fsync runs only after the whole content is written; if it fails, that error replaces the
    // success.
    if (written) {
        if (auto flushed = files.fsync(*fd); !flushed)
            written = fail(io_error(flushed.error()));
    }
    // The file is closed on every path. A write or flush error is reported ahead of a close error.
    auto closed = files.close(*fd);
    if (!written)
        return written;
    if (!closed)
        return fail(io_error(closed.error()));
    return {};
}

}

// Checks the folder path and the stem before it touches the disk, then makes sure the root and
// folder exist.
Result<CreatedNote> create_note(Workspace const& workspace, CreateArgs const& args)
{
    std::string const dir = TRY(folder_path(args.dir));
    std::string const stem = TRY(validate_name(args.stem));
    TRY_VOID(require_root(workspace));
    auto& files = workspace.fs();
    std::string const folder = TRY(make_folder_below_root(workspace, dir));
    // The name is built from the stem and ".md" in the folder as it stands now. If another note
    // takes that name before the write, O_EXCL in write_new_file makes the create fail instead of
    // overwriting it.
    std::string const name = unique_name(files, folder, stem, ".md", ' ', std::nullopt);
    std::string path = join_rel(dir, name);
    // The record names the exact bytes about to be written, so the watcher stays silent only if
    // the new file holds them.
    record_own_write(*workspace.own_writes, path, OwnWriteOutcome::bytes(args.content));
    TRY_VOID(write_new_file(files, join_fs(folder, name), args.content));
    // The stamp is taken from the bytes just written, so the page's next save sends back what a
    // read of the file would produce.
    return CreatedNote { std::move(path), content_stamp(args.content) };
}

// A save writes only if the file still holds the text whose stamp the page sent. Otherwise it
// answers Conflict with what the file holds, and writes nothing.
Result<SaveResult> save_note(Workspace const& workspace, SaveArgs const& args)
{
    auto note = TRY(find_note(workspace, args.path));
    auto& files = workspace.fs();
    std::string bytes = TRY(read_note_bytes(files, note.absolute));
    std::string stamp = content_stamp(bytes);
    // A different stamp means the file changed since the page read it. The page gets the text on
    // disk, but only if that text is valid UTF-8.
    if (stamp != args.expected_stamp) {
        if (!is_valid_utf8(bytes))
            return fail(not_utf8_error(note.path));
        return SaveResult { SaveResult::Status::Conflict, {}, NoteContent { std::move(bytes), std::move(stamp) }, {} };
    }
    // When the content equals what the file holds, both the write and the registry record are
    // skipped.
    if (args.content != bytes) {
        record_own_write(*workspace.own_writes, note.path, OwnWriteOutcome::bytes(args.content));
        // Another program may write the note while this save does. Its version
        // then stays, and the page learns of it here; the watcher too, as the
        // record names bytes the note does not hold.
        auto replaced = TRY(safe_replace_checked(files, note.absolute, args.content, bytes,
            conflict_keep_aside(workspace, note.absolute)));
        // A version kept aside is a note of the library now: the page names it.
        std::vector<std::string> kept;
        // Each version kept aside is reported as a workspace path: the note's own folder plus the
        // NFC form of the kept file's name.
        for (auto const& absolute : replaced.kept)
            kept.push_back(join_rel(rel_parent(note.path), to_nfc(rel_file_name(absolute))));
        // A version met during the replace becomes the answer, with its own stamp, alongside any
        // versions kept aside.
        if (replaced.current) {
            if (!is_valid_utf8(*replaced.current))
                return fail(not_utf8_error(note.path));
            std::string now = content_stamp(*replaced.current);
            return SaveResult { SaveResult::Status::Conflict, {}, NoteContent { std::move(*replaced.current), std::move(now) },
                std::move(kept) };
        }
        return SaveResult { SaveResult::Status::Ok, content_stamp(args.content), {}, std::move(kept) };
    }
    return SaveResult { SaveResult::Status::Ok, content_stamp(args.content), {}, {} };
}

// Renames the note within its folder and moves the saved state kept under its old path to the new
// one.
Result<std::string> rename_note_file(Workspace const& workspace, std::string const& rel, std::string const& absolute,
    std::string_view stem)
{
    auto& files = workspace.fs();
    std::string_view const present = rel_file_name(absolute);
    // The last three bytes of the stored name are kept as they are, so "Plan.MD" keeps ".MD".
    // Callers pass paths that passed is_note_file_name, which are at least four bytes long.
    std::string_view const extension = present.substr(present.size() - 3);
    std::string const folder = fs_parent(absolute);
    std::optional<EntryId> self;
    // If lstat fails, `self` stays empty and unique_name is told of no entry.
    if (auto st = files.lstat(absolute))
        self = EntryId { st->device, st->inode };
    std::string const name = unique_name(files, folder, stem, extension, ' ', self);
    // When the chosen name equals the present one, nothing is renamed or recorded, and `rel` comes
    // back unchanged.
    if (name == present)
        return rel;
    std::string new_rel = join_rel(rel_parent(rel), name);
    // The note arrives under its new name as it is; unread, anything there passes.
    auto arrives = OwnWriteOutcome::unknown();
    if (auto bytes = read_note_bytes(files, absolute))
        arrives = OwnWriteOutcome::bytes(*bytes);
    // Both paths are recorded before the rename: the old one as left empty, the new one with the
    // note's bytes.
    record_own_write(*workspace.own_writes, rel, OwnWriteOutcome::absent());
    record_own_write(*workspace.own_writes, new_rel, std::move(arrives));
    // The rename never overwrites an entry already at the new name. Saved state is rebased only
    // after the rename succeeds.
    TRY_VOID(rename_no_replace(files, absolute, join_fs(folder, name)));
    TRY_VOID(rebase_saved_state(workspace, rel, new_rel));
    return new_rel;
}

// Checks the path and the stem, then leaves the work to rename_note_file.
Result<std::string> rename_note(Workspace const& workspace, RenameArgs const& args)
{
    auto note = TRY(find_note(workspace, args.path));
    std::string const stem = TRY(validate_name(args.stem));
    return rename_note_file(workspace, note.path, note.absolute, stem);
}

Result<std::string> set_note_title(Workspace const& workspace, SetTitleArgs const& args)
{
    auto note = TRY(find_note(workspace, args.path));
    std::string const stem = TRY(validate_name(args.stem));
    // The line must be empty or a single line starting with '#'. "# Plan" passes; "Plan" and "#
    // A\nB" fail.
    if (args.line.find_first_of("\r\n") != std::string::npos || (!args.line.empty() && args.line.front() != '#'))
        return fail("invalid_args", "line must be empty or one line starting with #");
    std::string text = TRY(read_note_bytes(workspace.fs(), note.absolute));
    // The new title line is applied to whatever the file holds on each attempt. The text is
    // rewritten before the file is renamed to the new stem.
    TRY_VOID(rewrite_note_text(workspace, note.path, note.absolute, std::move(text),
        [&](std::string const& current) { return rewrite_title_line(current, args.line); }));
    return rename_note_file(workspace, note.path, note.absolute, stem);
}

// Returns the path unchanged when the note's folder is already the target, and otherwise carries
// the pictures, renames the note into the target and fixes its picture references.
NoteMove move_note_file(Workspace const& workspace, std::string const& rel, std::string_view target)
{
    auto& files = workspace.fs();
    // `out.path` starts as `rel`, so each early return before any change answers the unchanged
    // path.
    NoteMove out { rel, {}, std::nullopt };
    std::string_view const folder = rel_parent(rel);
    std::string_view const name = rel_file_name(rel);
    if (folder == target)
        return out;
    // An error is stored in `path` while `carries` and `renamed` keep what was already done, so
    // undo_note_move can reverse it.
    auto stop = [&](CommandError error) {
        out.path = fail(std::move(error));
        return std::move(out);
    };

    auto note = resolve_entry(files, workspace.root, rel);
    if (!note)
        return stop(io_error(note.error()));
    auto target_folder = resolve_entry(files, workspace.root, target);
    if (!target_folder)
        return stop(io_error(target_folder.error()));
    // Two texts can name one folder ("Work" and "work" on a case-insensitive
    // volume): the note is then where it should be.
    if (auto source_folder = resolve_entry(files, workspace.root, folder);
        source_folder && same_entry(source_folder->stat, target_folder->stat))
        return out;

    // Splits on the last three bytes: "Plan.md" gives stem "Plan" and extension ".md".
    std::string_view const stem = name.substr(0, name.size() - 3);
    std::string_view const extension = name.substr(name.size() - 3);
    std::string const new_name = unique_name(files, target_folder->absolute, stem, extension, ' ', std::nullopt);
    std::string const new_rel = join_rel(target, new_name);
    std::string const new_absolute = join_fs(target_folder->absolute, new_name);

    auto bytes = read_note_bytes(files, note->absolute);
    if (!bytes)
        return stop(std::move(bytes).error());
    std::vector<AssetRename> renames;
    // Text that is not valid UTF-8 is not searched for picture references, so no pictures travel
    // with it.
    if (is_valid_utf8(*bytes)) {
        std::vector<std::string> handled;
        for (auto const& ref : find_asset_refs(*bytes)) {
            // A picture referenced several times is carried once.
            if (std::find(handled.begin(), handled.end(), ref.rel) != handled.end())
                continue;
            handled.push_back(ref.rel);
            // carry_note_assets appends what it does to `out.carries`. A non-empty answer is
            // paired with the reference in `renames`, so the text gets rewritten.
            auto suffix = carry_note_assets(workspace, folder, name, target, ref.rel, out.carries);
            if (!suffix)
                return stop(std::move(suffix).error());
            if (!suffix->empty())
                renames.push_back({ ref.rel, std::move(*suffix) });
        }
    }

    std::optional<std::string> rewritten;
    if (!renames.empty())
        rewritten = rewrite_asset_refs(*bytes, renames);
    record_own_write(*workspace.own_writes, rel, OwnWriteOutcome::absent());
    // The new path is recorded with the text it will hold once references are rewritten, or with
    // the bytes as read when no reference changes.
    record_own_write(*workspace.own_writes, new_rel, OwnWriteOutcome::bytes(rewritten ? *rewritten : *bytes));
    if (auto renamed = rename_no_replace(files, note->absolute, new_absolute); !renamed)
        return stop(std::move(renamed).error());
    // The rename is noted only after it succeeds, so an undo reverses only a rename that happened.
    out.renamed = NoteRename { rel, new_rel, note->absolute, new_absolute };
    // The references are rewritten in the text as it was read; one another
    // program changed since gets the rewrite in its turn.
    if (rewritten) {
        auto written = rewrite_note_text(workspace, new_rel, new_absolute, std::move(*bytes),
            [&](std::string const& current) { return rewrite_asset_refs(current, renames); });
        if (!written)
            return stop(std::move(written).error());
    }
    // Saved state follows the note only after the file and its text are in place.
    if (auto rebased = rebase_saved_state(workspace, rel, new_rel); !rebased)
        return stop(std::move(rebased).error());
    // The new path is answered only when every step succeeded.
    out.path = new_rel;
    return out;
}

// Checks that the target exists and is a directory, which move_note_file does not do. What the
// move carried is not passed on; only its path or error is.
Result<std::string> move_note(Workspace const& workspace, MoveArgs const& args)
{
    auto note = TRY(find_note(workspace, args.path));
    std::string const dir = TRY(folder_path(args.dir));
    auto target = resolve_entry(workspace.fs(), workspace.root, dir);
    if (!target || target->stat.type != fs::FileType::Directory)
        return fail(not_found_error("folder", dir));
    return move_note_file(workspace, note.path, dir).path;
}

Result<bool> discard_empty_note(Workspace const& workspace, PathArgs const& args)
{
    auto note = TRY(find_note(workspace, args.path));
    auto& files = workspace.fs();
    std::string const bytes = TRY(read_note_bytes(files, note.absolute));
    // Text that is not valid UTF-8, or that holds any character other than white space, leaves the
    // note in place and answers false.
    if (!is_valid_utf8(bytes) || !only_text_space(bytes))
        return false;
    record_own_write(*workspace.own_writes, note.path, OwnWriteOutcome::absent());
    if (auto removed = files.unlink(note.absolute); !removed)
        return fail(io_error(removed.error()));
    WorkspaceState state = load_state(workspace);
    auto taken = forget_path(state, note.path);
    // The state is saved again only when forgetting the path removed a pin or a target.
    if (!taken.pins.empty() || !taken.targets.empty())
        TRY_VOID(save_state(workspace, state));
    return true;
}

bool undo_note_move(Workspace const& workspace, NoteMove const& move)
{
    auto& files = workspace.fs();
    auto& registry = *workspace.own_writes;
    // The note goes back first. If that fails, the function returns false and leaves its pictures
    // where they are, beside it.
    if (move.renamed) {
        record_own_write(registry, move.renamed->to_path, OwnWriteOutcome::absent());
        record_own_write(registry, move.renamed->from_path);
        if (!rename_no_replace(files, move.renamed->to_absolute, move.renamed->from_absolute))
            return false;
    }
    bool all_back = true;
    // The carries are undone in reverse order, and each one is attempted even after an earlier one
    // fails.
    for (auto it = move.carries.rbegin(); it != move.carries.rend(); ++it) {
        switch (it->kind) {
        case AssetCarry::Kind::Moved:
            record_own_write(registry, it->to_path);
            record_own_write(registry, it->from_path);
            // The call comes before `&& all_back`, so an earlier failure does not stop this rename
            // from running.
            all_back = rename_no_replace(files, it->to_absolute, it->from_absolute).has_value() && all_back;
            break;
        case AssetCarry::Kind::Copied:
            record_own_write(registry, it->to_path);
            all_back = files.unlink(it->to_absolute).has_value() && all_back;
            break;
        case AssetCarry::Kind::Deduplicated:
            record_own_write(registry, it->from_path);
            // A deduplicated picture was not moved, so a copy of the one it was matched to is
            // written back at its old path.
            all_back = copy_file(files, it->to_absolute, it->from_absolute).has_value() && all_back;
            break;
        }
    }
    return all_back;
}

// An Ok save answers its stamp and a Conflict answers the current content. The `kept` key appears
// only when versions were kept aside.
void to_json(nlohmann::json& out, SaveResult const& result)
{
    if (result.status == SaveResult::Status::Ok)
        out = { { "status", "ok" }, { "stamp", result.stamp } };
    else
        out = { { "status", "conflict" }, { "current", result.current } };
    if (!result.kept.empty())
        out["kept"] = result.kept;
}

}
