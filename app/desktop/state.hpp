#pragma once

// The desktop integration's managed state: family support and the
// status-bar menu's texts and shortcut.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "result.hpp"

namespace qm::app {

struct SupportConfig {
    std::string support_url;
    std::string family_folder;
};

struct SupportState {
    std::optional<SupportConfig> config;
    // The link rules of open_link; its refusal is the page's plain text.
    std::function<tl::expected<void, std::string>(std::string const&)> open_url;
    std::shared_ptr<std::mutex> family_lock = std::make_shared<std::mutex>();
};

// Where the program was when it started: the notices lie beside it. Later
// its file may be gone (an installed update replaces the folder).
struct ProgramLocation {
    std::string path;
};

// The status-bar menu's three texts, from the front end.
struct TrayLabels {
    std::string capture;
    std::string open;
    std::string quit;
};

struct TrayState {
    std::mutex mutex;
    std::optional<TrayLabels> labels;
    // The capture shortcut as last published; none while none is registered.
    std::optional<std::string> shortcut;
};

}
