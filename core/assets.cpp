/*
 * Moves, copies and imports the picture files that notes refer to. carry_note_assets carries one
 * referenced file into another folder: it reuses an identical file of the same name, or else
 * stores the file under a free name and returns the text inserted into it, so that copy_assets can
 * rewrite that reference in the note text. import_asset and import_asset_file check a picture's
 * size and kind, then store_asset puts it in the note folder's "assets" folder, reusing a
 * byte-identical file that find_duplicate finds there. Each path to be written is recorded in
 * workspace.own_writes before the disk is touched.
 */
#include "assets.hpp"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "entry_files.hpp"
#include "errors.hpp"
#include "file_writes.hpp"
#include "library.hpp"
#include "own_writes.hpp"
#include "paths.hpp"
#include "pictures.hpp"
#include "unicode.hpp"
#include "workspace.hpp"

namespace qm {

namespace {

// The existing folder at an NFC workspace path, or "not_found".
Result<std::string> existing_folder(Workspace const& workspace, std::string const& rel)
{
    // A missing entry and an entry that is not a folder both give the same not_found error.
    auto entry = resolve_entry(workspace.fs(), workspace.root, rel);
    if (!entry || entry->stat.type != fs::FileType::Directory)
        return fail(not_found_error("folder", rel));
    return std::move(entry->absolute);
}

// A file of `folder` holding exactly `bytes`: its NFC name, the smallest in
// byte order when several do. Entries that cannot be examined are passed over.
std::optional<std::string> find_duplicate(fs::FileSystem& files, std::string const& folder, std::string_view bytes)
{
    // If the folder cannot be listed, no duplicate is offered and the caller writes a new file.
    auto entries = files.list_dir(folder);
    if (!entries)
        return std::nullopt;
    std::optional<std::string> best;
    for (auto const& entry : *entries) {
        if (entry.name.empty() || entry.name.front() == '.' || !is_valid_utf8(entry.name))
            continue;
        std::string nfc = to_nfc(entry.name);
        // The name test comes before lstat and the read, so a file that could not win is never
        // read.
        if (best && nfc >= *best)
            continue;
        std::string absolute = join_fs(folder, entry.name);
        auto st = files.lstat(absolute);
        // lstat does not follow links, so a link is never Regular and is passed over. A size
        // mismatch rules a file out without reading it.
        if (!st || st->type != fs::FileType::Regular || st->size != bytes.size())
            continue;
        auto held = read_regular_file(files, absolute);
        if (held && *held == bytes)
            best = std::move(nfc);
    }
    // The name returned is the NFC form, which can differ from the bytes stored on disk.
    return best;
}

// Whether a note of `folder` other than `note_name` refers to `rel`.
bool used_by_other_note(fs::FileSystem& files, std::string const& folder, std::string_view note_name, std::string_view rel)
{
    // A folder that cannot be listed counts as no other use, so the caller still moves the
    // picture.
    auto entries = files.list_dir(folder);
    if (!entries)
        return false;
    for (auto const& entry : *entries) {
        // The moving note is recognised by its NFC name, whatever form its name has on disk.
        if (!is_valid_utf8(entry.name) || to_nfc(entry.name) == note_name)
            continue;
        if (entry.name.front() == '.' || !is_note_file_name(entry.name) || entry.type != fs::FileType::Regular)
            continue;
        auto text = read_regular_file(files, join_fs(folder, entry.name));
        if (!text || !is_valid_utf8(*text))
            continue;
        for (auto const& ref : find_asset_refs(*text)) {
            // Only an identical reference text counts as a use.
            if (ref.rel == rel)
                return true;
        }
    }
    return false;
}

}

// With note_name the picture is moved, without it copied. The empty string means the reference can
// stay as written; any other result is the text unique_name inserted into the file name.
Result<std::string> carry_note_assets(Workspace const& workspace, std::string_view from_dir,
    std::optional<std::string_view> note_name, std::string_view to_dir, std::string_view rel,
    std::vector<AssetCarry>& carries)
{
    auto& files = workspace.fs();
    // A reference that decodes to NUL names no file: never cut it short.
    if (rel.find('\0') != std::string_view::npos)
        return std::string();
    std::string const source_path = join_rel(from_dir, rel);
    auto source = resolve_entry(files, workspace.root, source_path);
    // A reference to something missing or not a regular file carries nothing and is not an error.
    if (!source || source->stat.type != fs::FileType::Regular)
        return std::string();

    bool move = note_name.has_value();
    // A move becomes a copy when another note of the source folder refers to the same rel. If
    // from_dir does not resolve to a folder, the move stands.
    if (move) {
        if (auto folder = resolve_entry(files, workspace.root, from_dir); folder && folder->stat.type == fs::FileType::Directory)
            move = !used_by_other_note(files, folder->absolute, *note_name, rel);
    }

    // The reference's subfolders are kept: rel "assets/cat.png" carried into "B" lands in
    // "B/assets", which is created if it is missing.
    std::string const destination_path = join_rel(to_dir, rel_parent(rel));
    std::string const destination = TRY(make_folder_below_root(workspace, destination_path));
    std::string_view const base = rel_file_name(rel);

    auto entries = files.list_dir(destination);
    if (!entries)
        return fail(io_error(entries.error()));
    for (auto const& entry : *entries) {
        if (!is_valid_utf8(entry.name) || to_nfc(entry.name) != base)
            continue;
        std::string const existing = join_fs(destination, entry.name);
        auto existing_stat = files.lstat(existing);
        if (!existing_stat)
            continue;
        // Two folder texts can name one folder ("Work" and "work" on a
        // case-insensitive volume): the picture is then already in place, and
        // removing the "source" would remove the only copy.
        if (same_entry(*existing_stat, source->stat))
            return std::string();
        // A file with the same name but different contents does not stop the search; if no match
        // follows, the picture gets a fresh name below.
        if (existing_stat->type != fs::FileType::Regular || existing_stat->size != source->stat.size)
            continue;
        auto there = read_regular_file(files, existing);
        auto here = read_regular_file(files, source->absolute);
        if (!there || !here || *there != *here)
            continue;
        // Identical contents at the same relative place: the reference already fits. A move
        // deletes the source; a copy writes nothing.
        record_own_write(*workspace.own_writes, source_path);
        if (move) {
            if (auto removed = files.unlink(source->absolute); !removed)
                return fail(io_error(removed.error()));
            carries.push_back({ AssetCarry::Kind::Deduplicated, source_path, join_rel(destination_path, base),
                source->absolute, existing });
        }
        return std::string();
    }

    // Both the source and the target are recorded before the rename or copy happens.
    record_own_write(*workspace.own_writes, source_path);
    auto [stem, extension] = split_extension(base);
    std::string const name = unique_name(files, destination, stem, extension, '-', std::nullopt);
    std::string const target_path = join_rel(destination_path, name);
    std::string const target = join_fs(destination, name);
    record_own_write(*workspace.own_writes, target_path);
    if (move) {
        TRY_VOID(rename_no_replace(files, source->absolute, target));
        carries.push_back({ AssetCarry::Kind::Moved, source_path, target_path, source->absolute, target });
    } else {
        TRY_VOID(copy_file(files, source->absolute, target));
        carries.push_back({ AssetCarry::Kind::Copied, source_path, target_path, source->absolute, target });
    }
    // If unique_name gives the stem, then "-1", then the extension, the result is "-1", which the
    // caller uses to rewrite the reference.
    if (name == base)
        return std::string();
    return name.substr(stem.size(), name.size() - stem.size() - extension.size());
}

// Copies the pictures that a note's text refers to from one folder to another and returns the text
// with any renamed references rewritten.
Result<std::string> copy_assets(Workspace const& workspace, AssetCopyArgs const& args)
{
    std::string const from_dir = TRY(folder_path(args.from_dir));
    std::string const to_dir = TRY(folder_path(args.to_dir));
    TRY_VOID(require_root(workspace));
    TRY_VOID(existing_folder(workspace, from_dir));
    TRY_VOID(existing_folder(workspace, to_dir));
    // Within a single folder every reference already resolves, so nothing is copied.
    if (from_dir == to_dir)
        return args.content;

    std::vector<AssetRename> renames;
    std::vector<std::string> handled;
    std::vector<AssetCarry> carries;
    for (auto const& ref : find_asset_refs(args.content)) {
        // Each distinct rel is carried once, however often the text repeats it.
        if (std::find(handled.begin(), handled.end(), ref.rel) != handled.end())
            continue;
        handled.push_back(ref.rel);
        // With no note name the picture is always copied. The first failure ends the call with
        // that error, and files copied before it stay where they are.
        std::string suffix = TRY(carry_note_assets(workspace, from_dir, std::nullopt, to_dir, ref.rel, carries));
        if (!suffix.empty())
            renames.push_back({ ref.rel, std::move(suffix) });
    }
    if (renames.empty())
        return args.content;
    return rewrite_asset_refs(args.content, renames);
}

namespace {

// The bytes of a picture whose type is known, stored in the "assets" folder
// of `note_dir` (an existing folder): an identical file there is reused.
Result<std::string> store_asset(Workspace const& workspace, std::string const& note_dir, std::string_view name,
    std::string const& bytes, std::string_view type)
{
    auto& files = workspace.fs();
    std::string const assets_path = join_rel(note_dir, "assets");
    // The duplicate search runs only when the assets folder already exists.
    if (auto assets = resolve_entry(files, workspace.root, assets_path); assets && assets->stat.type == fs::FileType::Directory) {
        if (auto duplicate = find_duplicate(files, assets->absolute, bytes))
            return "assets/" + *duplicate;
    }

    std::string const file_name = asset_file_name(name, type);
    auto [stem, extension] = split_extension(file_name);
    // The assets folder is recorded before make_folder_below_root may create it.
    record_own_write(*workspace.own_writes, assets_path, OwnWriteOutcome::empty_folder());
    std::string const assets = TRY(make_folder_below_root(workspace, assets_path));
    std::string const stored = unique_name(files, assets, stem, extension, '-', std::nullopt);
    record_own_write(*workspace.own_writes, join_rel(assets_path, stored));
    TRY_VOID(atomic_write(files, join_fs(assets, stored), bytes));
    return "assets/" + stored;
}

CommandError too_large_error()
{
    return CommandError { "too_large", fmt::format("an image is at most {} bytes", k_import_limit) };
}

CommandError not_image_error()
{
    return CommandError { "not_image", "not a PNG, JPEG, GIF, WebP or HEIC image" };
}

}

Result<std::string> import_asset(Workspace const& workspace, AssetImportArgs const& args)
{
    std::string const note_dir = TRY(folder_path(args.note_dir));
    TRY_VOID(require_root(workspace));
    TRY_VOID(existing_folder(workspace, note_dir));
    // The size is judged from the base64 text, before anything is decoded.
    if (base64_decoded_estimate(args.bytes_base64) > k_import_limit)
        return fail(too_large_error());
    auto bytes = base64_decode(args.bytes_base64);
    if (!bytes)
        return fail("invalid_args", "bytesBase64 is not base64");
    // The kind comes from the bytes themselves, not from args.name.
    auto type = picture_type(*bytes);
    if (!type)
        return fail(not_image_error());
    return store_asset(workspace, note_dir, args.name, *bytes, *type);
}

// absolute is a path on disk, read as given; only note_dir is a workspace path.
Result<std::string> import_asset_file(Workspace const& workspace, std::string_view note_dir_input, std::string const& absolute)
{
    std::string const note_dir = TRY(folder_path(note_dir_input));
    TRY_VOID(require_root(workspace));
    TRY_VOID(existing_folder(workspace, note_dir));
    // Never through a link, and a FIFO cannot hold the open: only a regular
    // file is read, and never more than a picture may be.
    auto bytes = read_regular_file_capped(workspace.fs(), absolute, k_import_limit);
    if (!bytes) {
        // EFBIG, ENOENT and ELOOP get their own error codes; any other errno becomes an I/O error.
        switch (bytes.error()) {
        case EFBIG:
            return fail(too_large_error());
        case ENOENT:
            return fail(not_found_error("regular file", absolute));
        case ELOOP:
            return fail(invalid_path_error(fmt::format("{} is a symbolic link", absolute)));
        default:
            return fail(io_error(bytes.error()));
        }
    }
    auto type = picture_type(*bytes);
    if (!type)
        return fail(not_image_error());
    std::string_view name = rel_file_name(absolute);
    // A file name that is not valid UTF-8 is passed on as an empty name.
    return store_asset(workspace, note_dir, is_valid_utf8(name) ? name : std::string_view(), *bytes, *type);
}

}
