#pragma once

// The updater's managed state.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/update/manifest.hpp"

namespace qm::app {

struct UpdaterConfig {
    std::string endpoint;
    std::string pubkey;
};

struct UpdaterState {
    std::optional<UpdaterConfig> config;
    // Ours, from the configuration.
    std::string version;
    // The program folder this process runs from, recorded at start: after
    // an update /proc/self/exe names the moved tree, so this is where a
    // relaunch starts from.
    std::optional<std::filesystem::path> program_folder;
    std::mutex pending_mutex;
    std::optional<Release> pending;
    std::mutex installing_mutex;
    bool installing = false;
};

}
