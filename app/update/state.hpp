#pragma once

// The updater's managed state.

#include <mutex>
#include <optional>
#include <string>

namespace qm::app {

struct UpdaterConfig {
    std::string endpoint;
    std::string pubkey;
};

struct UpdaterState {
    std::optional<UpdaterConfig> config;
    std::mutex pending_mutex;
    std::optional<std::string> pending_version;
    std::mutex installing_mutex;
    bool installing = false;
};

}
