#pragma once

#include <memory>
#include <string>

#include "own_writes.hpp"
#include "platform/fs.hpp"

namespace qm {

// The context of every workspace operation. Fixed from start-up on.
struct Workspace {
    std::string root;          // absolute path of the notes folder
    std::string settings_path; // absolute path of settings.json
    std::shared_ptr<OwnWriteRegistry> own_writes = std::make_shared<OwnWriteRegistry>();
    fs::FileSystem* files = &fs::system_fs();

    [[nodiscard]] fs::FileSystem& fs() const { return *files; }
};

}
