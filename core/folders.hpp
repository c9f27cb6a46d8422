#pragma once

// The folder operations: "folderCreate", "folderRename" and "folderMove",
// and the two guards that every change to an existing folder passes, here
// and in the Trash: the top-level "Inbox" stays where it is, and the
// workspace folder itself is not a folder that can be changed. Pins and word
// targets below a folder follow it to its new path.

#include <string>
#include <string_view>

#include "args.hpp"
#include "result.hpp"

namespace qm {

struct Workspace;

// Each answers the folder's path afterwards.
[[nodiscard]] Result<std::string> create_folder(Workspace const& workspace, FolderCreateArgs const& args);
[[nodiscard]] Result<std::string> rename_folder(Workspace const& workspace, FolderRenameArgs const& args);
[[nodiscard]] Result<std::string> move_folder(Workspace const& workspace, FolderMoveArgs const& args);

// folder_path, then invalid_path "{input quoted} is the app's own folder"
// for the top-level "Inbox" in any letter case or Unicode form.
[[nodiscard]] Result<void> check_not_inbox(std::string_view input);

struct ExistingFolder {
    std::string path;     // NFC workspace path, never ""
    std::string absolute; // on-disk path
};

// folder_path; "" is invalid_path "the workspace folder itself"; the root
// rule; then a real folder at the path (a link to one is not_found "no folder
// at {path quoted}").
[[nodiscard]] Result<ExistingFolder> existing_folder(Workspace const& workspace, std::string_view input);

}
