#pragma once

// The person's special folders as the desktop names them, where an export's
// save panel starts when no folder was remembered.

#include <optional>
#include <string>

namespace qm::app {

class UserFolders {
public:
    virtual ~UserFolders() = default;
    // None when the desktop names no such folder.
    [[nodiscard]] virtual std::optional<std::string> desktop() = 0;
    [[nodiscard]] virtual std::optional<std::string> downloads() = 0;
};

}
