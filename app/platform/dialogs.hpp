#pragma once

// The native file panels: "save as" and "choose a folder". The GTK program
// shows the toolkit's; tests and the end-to-end runs answer from a script
// (scripted_dialogs.hpp).

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "app/platform/oneshot.hpp"

namespace qm::app {

struct FileFilter {
    std::string name;    // "PDF"
    std::string pattern; // "*.[pP][dD][fF]"
};

struct SaveRequest {
    std::string proposed_name;
    std::optional<std::string> start_folder;
    std::optional<FileFilter> filter;
    // Whether naming an existing file asks before replacing it: what is
    // written beside an existing name replaces nothing, and is not asked about.
    bool replaces = true;
};

struct FolderRequest {
    std::optional<std::string> start_folder;
};

// A chosen path, none when the person cancelled, or the panel's error (a
// choice that is not a local path). A panel that goes away without answering
// drops the sender.
using DialogAnswer = tl::expected<std::optional<std::string>, std::string>;

class DialogService {
public:
    virtual ~DialogService() = default;

    // Main thread. The panel is modal to the main window when there is one,
    // lets the person create folders, and answers once through `answer`.
    virtual void save(SaveRequest const& request, OneshotSender<DialogAnswer> answer) = 0;
    virtual void choose_folder(FolderRequest const& request, OneshotSender<DialogAnswer> answer) = 0;
};

}
