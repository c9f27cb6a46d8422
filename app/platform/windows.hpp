#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// Window operations by label. Main thread only; errors are the shell's texts.
class Windows {
public:
    virtual ~Windows() = default;

    virtual tl::expected<bool, std::string> is_maximized(std::string const& label) = 0;
    virtual tl::expected<void, std::string> maximize(std::string const& label) = 0;
    virtual tl::expected<void, std::string> unmaximize(std::string const& label) = 0;
    virtual tl::expected<void, std::string> minimize(std::string const& label) = 0;
};

// The user's title-bar double-click preference, as the two defaults keys the
// command's rule is written against. Read afresh on every call.
class DesktopPreferences {
public:
    virtual ~DesktopPreferences() = default;

    // "AppleActionOnDoubleClick": "None", "Minimize", anything else zooms; absent → none.
    [[nodiscard]] virtual std::optional<std::string> action_on_double_click() = 0;
    // "AppleMiniaturizeOnDoubleClick"; absent → none.
    [[nodiscard]] virtual std::optional<bool> miniaturize_on_double_click() = 0;
};

}
