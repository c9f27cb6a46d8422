#pragma once

// What start-up decides before the event loop runs: the optional updater and
// family-support configurations, the saved-geometry filter, and where the
// application keeps its files.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "app/bundle_identifier.hpp"
#include "app/desktop/state.hpp"
#include "app/update/state.hpp"
#include "result.hpp"

namespace qm::app {

// The few environment variables the host reads, taken once at start.
struct Environment {
    std::optional<std::string> home;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> xdg_config_dirs;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> xdg_runtime_dir;
    std::optional<std::string> tmpdir;

    [[nodiscard]] static Environment of_process();
};

// Everything start-up hands to the setup step, used up there.
struct SetupInputs {
    std::optional<UpdaterConfig> updater;
    // The configuration's version, and the program folder this process runs
    // from, if any: what an update replaces and a relaunch starts.
    std::string version;
    std::optional<std::filesystem::path> program_folder;
    std::optional<SupportConfig> support;
    std::shared_ptr<std::mutex> family_lock = std::make_shared<std::mutex>();
    Environment environment;
    // The program's canonical path as it was at start: the login item runs
    // it, and the notices lie beside it.
    std::string program_path;
};

// The "updater" plugin section: exactly one https release endpoint of the
// form https://HOST/updates/quillmere/latest.json and a non-blank key.
[[nodiscard]] std::optional<UpdaterConfig> updater_gate(nlohmann::json const& plugins);

// The "family" plugin section's support URL, and the family folder under
// HOME, which must be set, non-empty and absolute.
[[nodiscard]] std::optional<SupportConfig> support_gate(nlohmann::json const& plugins, std::optional<std::string> const& home);

// False for "capture" and every label beginning with "export-".
[[nodiscard]] bool window_state_filter(std::string_view label);

// The application folder: $XDG_CONFIG_HOME (absolute only), else
// $HOME/.config, joined with the bundle identifier. With neither, the
// folder of that name in the temporary folder, which must then be ours
// alone: it is made 0700 when missing, and refused when it is a link, not a
// folder, another user's, or writable by group or others.
[[nodiscard]] tl::expected<std::string, std::string> app_config_dir(Environment const& environment);

// Where the web views keep local storage: $XDG_DATA_HOME (absolute only),
// else $HOME/.local/share, joined with the bundle identifier and "webkit".
// None when neither is known: the views then keep nothing on disk.
[[nodiscard]] std::optional<std::string> web_data_dir(Environment const& environment);

// A folder of our own for files other programs read by path (the
// status-bar icon): $XDG_RUNTIME_DIR/app.quillmere.desktop, else the
// application's private temp folder; 0700, checked like the fallback above.
[[nodiscard]] tl::expected<std::string, std::string> runtime_dir(Environment const& environment);

// Makes `path` a folder only we can write, or says why it cannot be one.
[[nodiscard]] tl::expected<void, std::string> ensure_private_folder(std::string const& path);

}
