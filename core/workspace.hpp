#pragma once

#include <chrono>
#include <functional>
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
    // The wall clock that names Trash items; tests fix it.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };

    [[nodiscard]] fs::FileSystem& fs() const { return *files; }
};

}
