#pragma once

// The picture operations: "assetImport" stores a pasted or dropped picture in
// the note folder's "assets" folder, "assetCopy" brings the pictures of a
// text into another folder, and carry_note_assets takes one picture along
// when a note moves.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "result.hpp"

namespace qm {

struct Workspace;

// What carrying one picture did, so that a caller that must undo a move
// (the trash) can put the picture back.
struct AssetCarry {
    enum class Kind {
        Moved,        // renamed from `from` to `to`
        Copied,       // `to` is a new copy; `from` stayed
        Deduplicated, // `to` already held these bytes and `from` was removed
    };
    Kind kind = Kind::Moved;
    std::string from_path; // workspace paths, as recorded in the registry
    std::string to_path;
    std::string from_absolute; // on-disk paths
    std::string to_absolute;

    bool operator==(AssetCarry const&) const = default;
};

// {path}: "assets/<file>", relative to the note's folder.
[[nodiscard]] Result<std::string> import_asset(Workspace const& workspace, AssetImportArgs const& args);

// {path}: the picture at the absolute local path `absolute` (a file dropped
// from another program), stored exactly as import_asset stores one under the
// file's own name. Only a regular file reached without a final link, of at
// most k_import_limit bytes, that holds a picture is read.
[[nodiscard]] Result<std::string> import_asset_file(Workspace const& workspace, std::string_view note_dir, std::string const& absolute);

// {content}: the text with the references to pictures that took a new name
// in `toDir` adjusted.
[[nodiscard]] Result<std::string> copy_assets(Workspace const& workspace, AssetCopyArgs const& args);

// Brings the picture `rel` (an AssetRef's rel) of the folder `from_dir` into
// `to_dir`, keeping its subfolder below "assets". With a note name the
// picture is moved unless another note of `from_dir` uses it too; without
// one it is copied. Answers the suffix its new name took ("" for none). A
// source that is not a regular file, or cannot be examined, is no error and
// carries nothing. What was done is appended to `carries`.
[[nodiscard]] Result<std::string> carry_note_assets(Workspace const& workspace, std::string_view from_dir,
    std::optional<std::string_view> note_name, std::string_view to_dir, std::string_view rel,
    std::vector<AssetCarry>& carries);

}
