#pragma once

// The application configuration built into the program: identity, the main
// window, the content security policy, the capabilities of the pages, the
// plugin sections and the bundle data. Read once; nothing changes it at run time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace qm::config {

struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    bool create_at_start = false;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool decorations = true;
    // The page receives dropped files as ordinary drag-and-drop events.
    bool native_drag_drop = false;
    // macOS only: the page draws under a transparent title bar, the window buttons sit here.
    std::string macos_title_bar_style;
    bool macos_hidden_title = false;
    int macos_buttons_x = 0;
    int macos_buttons_y = 0;
    // Elsewhere the window manager draws its own title bar.
    std::string linux_title_bar;
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    // Built-in shell commands the pages of those windows may call, "area:command".
    std::vector<std::string> permissions;

    [[nodiscard]] bool allows(std::string_view command) const;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;
    bool require_signed_version = true;
};

struct FamilyConfig {
    std::string support_url;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> pages;
    std::vector<WindowConfig> windows;
    std::string csp;
    std::vector<Capability> capabilities;
    UpdaterConfig updater;
    FamilyConfig family;
    std::vector<std::string> icons;
    std::string minimum_macos_version;
    // The plugin sections as written, for their own checks (updater, family).
    nlohmann::json plugins;

    [[nodiscard]] WindowConfig const* window(std::string_view label) const;
    [[nodiscard]] Capability const* capability(std::string_view identifier) const;
    // The capability that grants the window's pages, none for windows no capability names (export windows).
    [[nodiscard]] Capability const* capability_for_window(std::string_view label) const;
};

// Reads a configuration document; the error names the first member that is missing or of the wrong kind.
[[nodiscard]] tl::expected<AppConfig, std::string> parse_app_config(std::string_view text);

// The built-in configuration, parsed on first use. A damaged built-in document is a build defect and aborts.
[[nodiscard]] AppConfig const& app_config();

// The built-in design tokens as a JSON document.
[[nodiscard]] nlohmann::json const& design_tokens();

// A non-colour token by name ("radius-md" → "16px"); none for an unknown name.
[[nodiscard]] std::optional<std::string> design_token(std::string_view name);

}
