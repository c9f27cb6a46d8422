#pragma once

// The small rules of export destinations: reading string arguments, naming
// the proposed file, finding the folder the panel starts in, completing the
// chosen name, comparing paths by their components.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/platform/fs.hpp"
#include "core/result.hpp"

namespace qm::app {

// The string under `key` of the argument object; any other shape fails with
// invalid_args and `usage`.
[[nodiscard]] Result<std::string> required_string_arg(std::optional<nlohmann::json> const& args, std::string_view key,
    std::string_view usage);

// Whether anything, a dangling link included, is at `path`.
[[nodiscard]] bool path_exists(fs::FileSystem& files, std::string const& path);

// Paths compared by their components: "/" splits, empty components go, "."
// and ".." stay (so "/a/x/../b" is not "/a/b"), letter case counts.
[[nodiscard]] std::string path_key(std::string_view path);

// The file name the save panel proposes for a note's title: without control
// characters, "/" and ":" as "-", trimmed, no leading dots, at most 200
// bytes, "Untitled" when nothing is left; then ".{extension}" when given.
[[nodiscard]] std::string sanitize_export_name(std::string_view name, std::optional<std::string_view> extension);

// The name the panel proposes for a new card folder: `name`, else "{name} 2",
// "{name} 3" and so on, the first that begins none of `taken` (the names in
// the panel's folder, ASCII case ignored), so that the panel's completion
// cannot turn it into an existing file's name.
[[nodiscard]] std::string uncompletable_name(std::string_view name, std::vector<std::string> const& taken);

// `path` with ".{extension}" appended unless its file name ends in it (ASCII
// case ignored); a name that is only ".pdf" has no extension yet.
[[nodiscard]] std::string ensure_extension(std::string_view path, std::string_view extension);

// The first existing folder (links followed) of: the remembered export folder
// when absolute, the desktop, the downloads folder.
[[nodiscard]] std::optional<std::string> choose_start_folder(fs::FileSystem& files, std::optional<std::string> const& export_folder,
    std::optional<std::string> const& desktop, std::optional<std::string> const& downloads);

// The folder that holds `path`, "/" when it has none.
[[nodiscard]] std::string parent_folder(std::string_view path);

// The name a person knows the folder holding `path` by.
[[nodiscard]] std::string folder_display_name(std::string_view path);

}
