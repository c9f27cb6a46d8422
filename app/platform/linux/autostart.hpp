#pragma once

#ifndef QM_PLATFORM_LINUX
#error "the Linux services sit above the host: link quillmere_platform_linux"
#endif

// The login item as an XDG autostart entry, app.quillmere.desktop in the
// user's autostart folder. The entry is the record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/login_item.hpp"

namespace qm::app {

inline constexpr std::string_view k_autostart_name = "app.quillmere.desktop";

struct AutostartPlaces {
    // $XDG_CONFIG_HOME/autostart/… (absolute only), else $HOME/.config/autostart/…;
    // none when neither is known.
    std::optional<std::string> user_entry;
    // The same name in each folder of $XDG_CONFIG_DIRS (default /etc/xdg),
    // most important first.
    std::vector<std::string> system_entries;
};

[[nodiscard]] AutostartPlaces autostart_places(std::optional<std::string> const& xdg_config_home, std::optional<std::string> const& home,
    std::optional<std::string> const& xdg_config_dirs);

// One argument of an Exec line by the Desktop Entry rules: in double quotes,
// a backslash before `"`, "`", "$" and "\", and "%" doubled. (The key-file
// escaping comes on top when the line is written.)
[[nodiscard]] std::string quote_exec_argument(std::string_view argument);

// 1 (enabled) when the entry that applies (the user's, else the first
// system one) reads as a key file with Type=Application, no Hidden=true and
// no X-GNOME-Autostart-enabled=false; 0 otherwise.
[[nodiscard]] int autostart_status(AutostartPlaces const& places);

class AutostartLoginItem final : public LoginItemBackend {
public:
    // `program` is the path recorded at start: after an update is installed
    // the running program's own file may be gone.
    AutostartLoginItem(AutostartPlaces places, std::string program);

    [[nodiscard]] int status() const { return autostart_status(m_places); }
    bool enabled() override { return status() == 1; }
    Result<void> enable() override;
    // Removes the user's entry, or hides a system entry of the same name
    // with a user entry saying Hidden=true.
    Result<void> disable() override;

private:
    AutostartPlaces m_places;
    std::string m_program;
};

}
