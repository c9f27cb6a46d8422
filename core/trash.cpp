/*
 * Moves notes and folders into the workspace Trash and back out again. move_to_trash claims a new
 * item folder named by the clock in milliseconds. It writes "item.json", takes the item's pins and
 * targets out of the saved state, then moves the note or folder into "files". On failure it puts
 * all of that back. list_trash and restore_trash_item read each item through read_trash_item,
 * which prefers the stored record and falls back to scanning "files". Restoring moves the thing
 * under its old parent and carries its pins and targets to the path it lands on. Moves that the
 * workspace watches are announced through own_writes before they happen.
 */
#include "trash.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "errors.hpp"
#include "file_writes.hpp"
#include "folders.hpp"
#include "library.hpp"
#include "note_text.hpp"
#include "notes.hpp"
#include "own_writes.hpp"
#include "paths.hpp"
#include "state.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

using Json = nlohmann::json;

// Used both as the folder found by trash_dir and as the workspace-relative prefix handed to
// move_note_file.
constexpr std::string_view k_trash_rel = ".quillmere/Trash";
// The largest suffix an id can carry.
constexpr uint64_t k_max_suffix = 999999999;

// Only ASCII 0 to 9, so signs, spaces and empty text fail; "0042" passes with max 20.
bool is_digits(std::string_view text, size_t max)
{
    if (text.empty() || text.size() > max)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A clock before the epoch gives 0, so an id is never negative.
uint64_t millis_now(Workspace const& workspace)
{
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(workspace.now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

std::string_view kind_text(TrashKind kind)
{
    return kind == TrashKind::Note ? "note" : "folder";
}

// A record's pin or target key belongs to the item at `path` when it is the
// item or lies below it, and is a note path already in its normalised form.
bool belongs_to_item(std::string_view path, std::string_view entry)
{
    // The character after the prefix must be '/', so for path "Projects" the key "Projects 2/a.md"
    // fails at the space, while "Projects" itself and "Projects/a.md" pass.
    if (!entry.starts_with(path) || (entry.size() > path.size() && entry[path.size()] != '/'))
        return false;
    auto normalised = note_path(entry);
    return normalised && *normalised == entry;
}

// nlohmann stores non-negative parsed integers as unsigned, so both integer kinds are checked; 0,
// -5 and 10000001 all give nothing.
std::optional<uint32_t> record_target(Json const& value)
{
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        return u >= 1 && u <= k_max_target ? std::optional<uint32_t>(static_cast<uint32_t>(u)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        auto i = value.get<int64_t>();
        return i >= 1 && i <= k_max_target ? std::optional<uint32_t>(static_cast<uint32_t>(i)) : std::nullopt;
    }
    return std::nullopt; // a fraction or an exponent, even 500.0, is not a target
}

// Parsing does not throw; a discarded or non-object file, an unknown kind, a path that does not
// normalise or a missing "files" entry rejects the whole record. Pins and targets that fail their
// checks are only dropped.
std::optional<TrashItem> stored_record(fs::FileSystem& files, std::string const& item)
{
    auto text = read_regular_file(files, join_fs(item, "item.json"));
    if (!text)
        return std::nullopt;
    Json const parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;

    auto kind_member = parsed.find("kind");
    if (kind_member == parsed.end() || !kind_member->is_string())
        return std::nullopt;
    TrashItem out;
    if (*kind_member == "note")
        out.meta.kind = TrashKind::Note;
    else if (*kind_member == "folder")
        out.meta.kind = TrashKind::Folder;
    else
        return std::nullopt;

    auto path_member = parsed.find("path");
    // A missing or non-string path becomes empty and is rejected just below.
    std::string const given = path_member != parsed.end() && path_member->is_string() ? path_member->get<std::string>() : "";
    auto path = out.meta.kind == TrashKind::Note ? note_path(given) : folder_path(given);
    if (!path || path->empty())
        return std::nullopt;
    out.meta.path = std::move(*path);

    // Only the last component names the thing: path "Projects/a.md" is looked for as files/a.md.
    // lstat means a link of that name never counts as the note or folder.
    out.thing = join_fs(join_fs(item, "files"), rel_file_name(out.meta.path));
    auto st = files.lstat(out.thing);
    auto const wanted = out.meta.kind == TrashKind::Note ? fs::FileType::Regular : fs::FileType::Directory;
    if (!st || st->type != wanted)
        return std::nullopt;

    if (auto pinned = parsed.find("pinned"); pinned != parsed.end() && pinned->is_array()) {
        for (auto const& pin : *pinned) {
            if (pin.is_string() && belongs_to_item(out.meta.path, pin.get_ref<std::string const&>()))
                out.meta.pinned.push_back(pin.get<std::string>());
        }
    }
    if (auto targets = parsed.find("targets"); targets != parsed.end() && targets->is_object()) {
        for (auto const& [key, value] : targets->items()) {
            auto target = record_target(value);
            if (target && belongs_to_item(out.meta.path, key))
                out.meta.targets.emplace(key, *target);
        }
    }
    return out;
}

// Stands in for a record that cannot be used: the one note or folder in
// "files" (the smallest name when there are several), at the top level.
std::optional<TrashItem> fallback_record(fs::FileSystem& files, std::string const& item)
{
    std::string const folder = join_fs(item, "files");
    auto entries = files.list_dir(folder);
    if (!entries)
        return std::nullopt;
    std::optional<TrashItem> best;
    for (auto const& entry : *entries) {
        if (!is_valid_utf8(entry.name))
            continue;
        std::string name = to_nfc(entry.name);
        // Hidden names are skipped, and so is any name not smaller than the best so far; an equal
        // NFC form found later loses.
        if (name.empty() || name.front() == '.' || (best && name >= best->meta.path))
            continue;
        std::string absolute = join_fs(folder, entry.name);
        auto st = files.lstat(absolute);
        if (!st)
            continue;
        TrashKind kind;
        // A note name must pass is_note_file_name, and its name without the last three bytes must
        // pass validate_name.
        if (st->type == fs::FileType::Directory && validate_folder_name(name))
            kind = TrashKind::Folder;
        else if (st->type == fs::FileType::Regular && is_note_file_name(name) && validate_name(name.substr(0, name.size() - 3)))
            kind = TrashKind::Note;
        else
            continue;
        best = TrashItem { TrashMeta { kind, std::move(name), {}, {} }, std::move(absolute) };
    }
    return best;
}

// The file is closed whether or not the head was read. Any failure, or a head with no heading,
// gives an empty heading rather than an error.
std::string heading_of(fs::FileSystem& files, std::string const& absolute)
{
    auto fd = open_note_file(files, absolute);
    if (!fd)
        return {};
    auto head = read_head(files, *fd);
    (void)files.close(*fd);
    if (!head)
        return {};
    // Lossy decoding keeps a note with bad bytes listable; the heading is cut from the decoded
    // text by the offsets find_heading returns.
    std::string const text = decode_utf8_lossy(*head);
    auto heading = find_heading(text);
    if (!heading)
        return {};
    return text.substr(heading->start, heading->end - heading->start);
}

CommandError nothing_in_trash(std::string_view id)
{
    return { "not_found", fmt::format("nothing in the Trash for {}", quoted_form(id)) };
}

}

// "1700000000000" and "1700000000000-2" pass. "-2" fails on its empty first part, and "1-2-3"
// fails because its suffix holds a dash.
bool is_trash_id(std::string_view text)
{
    size_t const dash = text.find('-');
    if (dash == std::string_view::npos)
        return is_digits(text, 20);
    return is_digits(text.substr(0, dash), 20) && is_digits(text.substr(dash + 1), 9);
}

// Relies on is_trash_id having passed, so every character is a digit and the suffix has at most 9
// digits, which fits 32 bits.
TrashIdKey trash_id_key(std::string_view id)
{
    TrashIdKey key;
    size_t const dash = id.find('-');
    std::string_view const millis = id.substr(0, dash);
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    for (char c : millis) {
        auto digit = static_cast<uint64_t>(c - '0');
        // Stops before millis*10+digit would pass 2^64-1; twenty nines overflow, so their key is
        // millis 0 and the item lists last.
        if (key.millis > (max - digit) / 10) {
            key.millis = 0;
            break;
        }
        key.millis = key.millis * 10 + digit;
    }
    // With no dash the suffix keeps its default 1, so "N" sorts just before "N-2". That matches n
    // == 1 in move_to_trash, where the bare id is the first.
    if (dash != std::string_view::npos) {
        key.suffix = 0;
        for (char c : id.substr(dash + 1))
            key.suffix = key.suffix * 10 + static_cast<uint32_t>(c - '0');
    }
    return key;
}

Result<std::optional<std::string>> trash_dir(Workspace const& workspace, CreateMissing create)
{
    TRY_VOID(require_root(workspace));
    return own_folder_below_root(workspace, k_trash_rel, create);
}

std::string trash_meta_text(TrashMeta const& meta)
{
    // ordered_json keeps the four keys in insertion order; targets follow the map's byte order of
    // paths.
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    file["kind"] = kind_text(meta.kind);
    file["path"] = meta.path;
    file["pinned"] = nlohmann::ordered_json::array();
    for (auto const& pin : meta.pinned)
        file["pinned"].push_back(pin);
    auto& targets = file["targets"] = nlohmann::ordered_json::object();
    for (auto const& [path, target] : meta.targets)
        targets[path] = target;
    // The replace handler writes invalid UTF-8 in a path as replacement characters instead of
    // throwing.
    return file.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::optional<TrashItem> read_trash_item(fs::FileSystem& files, std::string const& item)
{
    if (auto record = stored_record(files, item))
        return record;
    return fallback_record(files, item);
}

Result<std::string> move_to_trash(Workspace const& workspace, std::string const& path, TrashKind kind)
{
    auto& files = workspace.fs();
    std::string const trash = *TRY(trash_dir(workspace, CreateMissing::Yes));

    uint64_t const ms = millis_now(workspace);
    std::string id;
    std::string item;
    // mkdir is the claim on an id: EEXIST tries the next suffix and any other error ends the move.
    // Two trashings in one millisecond thus get "N" and "N-2".
    for (uint64_t n = 1;; ++n) {
        if (n > k_max_suffix)
            return fail(io_error(EEXIST));
        id = n == 1 ? std::to_string(ms) : fmt::format("{}-{}", ms, n);
        item = join_fs(trash, id);
        auto made = files.mkdir(item, 0777);
        if (made)
            break;
        if (made.error() != EEXIST)
            return fail(io_error(made.error()));
    }
    std::string const files_dir = join_fs(item, "files");
    // An item folder left empty is skipped by the listing and removed by emptying.
    if (auto made = files.mkdir(files_dir, 0777); !made)
        return fail(io_error(made.error()));

    // The state is taken in memory first but saved only after "item.json" holds the taken entries,
    // so the saved pins and targets are never only in memory.
    WorkspaceState state = load_state(workspace);
    TakenStateEntries const taken = forget_path(state, path);
    bool const took = !taken.pins.empty() || !taken.targets.empty();

    std::optional<NoteMove> note_move;
    auto moved = [&]() -> Result<void> {
        TrashMeta const meta { kind, path, taken.pins, taken.targets };
        TRY_VOID(atomic_write(files, join_fs(item, "item.json"), trash_meta_text(meta)));
        if (took)
            TRY_VOID(save_state(workspace, state));
        // The folder is announced as absent before the rename. rename_no_replace does not
        // overwrite an existing entry in "files".
        if (kind == TrashKind::Folder) {
            auto source = resolve_entry(files, workspace.root, path);
            if (!source)
                return fail(io_error(source.error()));
            record_own_write(*workspace.own_writes, path, OwnWriteOutcome::absent());
            return rename_no_replace(files, source->absolute, join_fs(files_dir, rel_file_name(path)));
        }
        // Kept outside the lambda so the rollback below can undo whatever pictures the note move
        // carried.
        note_move = move_note_file(workspace, path, fmt::format("{}/{}/files", k_trash_rel, id));
        if (!note_move->path)
            return fail(note_move->path.error());
        return {};
    }();
    if (moved)
        return id;

    // A fresh load, since the save above may or may not have happened. Reapplying with old and new
    // path equal puts the entries back where they were, and the file is written only if something
    // changed.
    if (took) {
        WorkspaceState again = load_state(workspace);
        if (reapply_state_entries(again, taken.pins, taken.targets, path, path))
            (void)save_state(workspace, again);
    }
    // Pictures carried into the item go back before the item goes; whatever
    // cannot go back stays in the item, where "trashEmpty" can still clear it.
    if (!note_move || undo_note_move(workspace, *note_move))
        (void)remove_tree(files, item);
    return fail(std::move(moved).error());
}

// The id is checked before any disk access. lstat means a link named like an id counts as no item.
Result<std::string> find_trash_item(Workspace const& workspace, std::string_view id)
{
    if (!is_trash_id(id))
        return fail(invalid_path_error(fmt::format("{} is not a Trash item", quoted_form(id))));
    auto trash = TRY(trash_dir(workspace, CreateMissing::No));
    if (!trash)
        return fail(nothing_in_trash(id));
    std::string item = join_fs(*trash, id);
    auto st = workspace.fs().lstat(item);
    if (!st || st->type != fs::FileType::Directory)
        return fail(nothing_in_trash(id));
    return item;
}

Result<std::string> trash_note(Workspace const& workspace, PathArgs const& args)
{
    // find_note checks the path before the move; the normalised path it returns is what is trashed
    // and recorded.
    auto const note = TRY(find_note(workspace, args.path));
    return move_to_trash(workspace, note.path, TrashKind::Note);
}

Result<std::string> trash_folder(Workspace const& workspace, PathArgs const& args)
{
    // The inbox check comes before the folder is looked up, so trashing the inbox fails even when
    // it is missing.
    TRY_VOID(check_not_inbox(args.path));
    auto const folder = TRY(existing_folder(workspace, args.path));
    return move_to_trash(workspace, folder.path, TrashKind::Folder);
}

Result<std::vector<TrashEntry>> list_trash(Workspace const& workspace)
{
    auto& files = workspace.fs();
    auto const trash = TRY(trash_dir(workspace, CreateMissing::No));
    if (!trash)
        return std::vector<TrashEntry> {};
    auto entries = files.list_dir(*trash);
    if (!entries)
        return fail(io_error(entries.error()));

    std::vector<std::pair<TrashIdKey, TrashEntry>> listed;
    // Entries that are not ids, not real folders or not readable as items are skipped silently
    // instead of failing the listing.
    for (auto const& entry : *entries) {
        if (!is_trash_id(entry.name))
            continue;
        std::string const item = join_fs(*trash, entry.name);
        auto st = files.lstat(item);
        if (!st || st->type != fs::FileType::Directory)
            continue;
        auto found = read_trash_item(files, item);
        if (!found)
            continue;
        TrashIdKey const key = trash_id_key(entry.name);
        TrashEntry listed_entry;
        listed_entry.id = entry.name;
        listed_entry.kind = found->meta.kind;
        listed_entry.name = std::string(rel_file_name(found->meta.path));
        listed_entry.path = std::move(found->meta.path);
        if (found->meta.kind == TrashKind::Note)
            listed_entry.heading = heading_of(files, found->thing);
        // The deletion time comes from the id, not from the record, so an overflowed id shows 0.
        listed_entry.deleted_at = key.millis;
        listed.emplace_back(key, std::move(listed_entry));
    }
    // Newest first: "1700-2" comes before "1700", which comes before "1699". The sort is stable,
    // so equal keys keep their order in the directory listing.
    std::stable_sort(listed.begin(), listed.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
    std::vector<TrashEntry> out;
    out.reserve(listed.size());
    for (auto& [key, entry] : listed)
        out.push_back(std::move(entry));
    return out;
}

Result<std::string> restore_trash_item(Workspace const& workspace, IdArgs const& args)
{
    auto& files = workspace.fs();
    std::string const item = TRY(find_trash_item(workspace, args.id));
    auto const found = read_trash_item(files, item);
    if (!found)
        return fail("not_found", fmt::format("the Trash item {} is empty", quoted_form(args.id)));
    TrashMeta const& meta = found->meta;
    std::string_view const parent = rel_parent(meta.path);
    std::string_view const name = rel_file_name(meta.path);

    // The parent is announced as a new empty folder before make_folder_below_root may create it.
    if (!parent.empty())
        record_own_write(*workspace.own_writes, parent, OwnWriteOutcome::empty_folder());
    std::string const parent_absolute = TRY(make_folder_below_root(workspace, parent));

    std::string new_path;
    if (meta.kind == TrashKind::Folder) {
        // The folder may come back under another name when its old one is taken in the parent. Its
        // pins and targets then follow that name, because new_path is what reapply_state_entries
        // receives.
        std::string const chosen = unique_name(files, parent_absolute, name, "", ' ', std::nullopt);
        new_path = join_rel(parent, chosen);
        record_own_write(*workspace.own_writes, new_path, folder_as_it_is(files, found->thing));
        TRY_VOID(rename_no_replace(files, found->thing, join_fs(parent_absolute, chosen)));
    } else {
        // The source is the note's place inside the item, relative to the workspace root;
        // move_note_file answers the path it landed on.
        auto moved = move_note_file(workspace, fmt::format("{}/{}/files/{}", k_trash_rel, args.id, name), parent);
        if (!moved.path) {
            // The item stays whole: pictures already carried out go back in.
            (void)undo_note_move(workspace, moved);
            return fail(std::move(moved.path).error());
        }
        new_path = std::move(*moved.path);
    }

    // From here on the note or folder is back; a failure is still reported.
    WorkspaceState state = load_state(workspace);
    // Entries are moved from the recorded path to new_path, and the state is saved only when
    // something was added.
    if (reapply_state_entries(state, meta.pinned, meta.targets, meta.path, new_path))
        TRY_VOID(save_state(workspace, state));
    // The item is removed only after the state is saved, so a failed save leaves the record in the
    // Trash.
    TRY_VOID(remove_tree(files, item));
    return new_path;
}

Result<void> purge_trash_item(Workspace const& workspace, IdArgs const& args)
{
    std::string const item = TRY(find_trash_item(workspace, args.id));
    // No record is read; any folder named by a valid id is removed whole.
    return remove_tree(workspace.fs(), item);
}

Result<void> empty_trash(Workspace const& workspace)
{
    auto& files = workspace.fs();
    auto const trash = TRY(trash_dir(workspace, CreateMissing::No));
    if (!trash)
        return {};
    auto entries = files.list_dir(*trash);
    if (!entries)
        return fail(io_error(entries.error()));
    // Only names that are ids: ".DS_Store" and the like stay. A link named
    // like an id is removed itself, never followed.
    for (auto const& entry : *entries) {
        // The loop stops at the first removal that fails, leaving the items after it in place.
        if (is_trash_id(entry.name))
            TRY_VOID(remove_tree(files, join_fs(*trash, entry.name)));
    }
    return {};
}

void to_json(nlohmann::json& out, TrashEntry const& entry)
{
    // deletedAt is milliseconds since the epoch, taken from the id in list_trash.
    out = {
        { "id", entry.id },
        { "kind", kind_text(entry.kind) },
        { "path", entry.path },
        { "name", entry.name },
        { "heading", entry.heading },
        { "deletedAt", entry.deleted_at },
    };
}

}
