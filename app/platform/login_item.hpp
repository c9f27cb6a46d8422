#pragma once

// The login item: whether the desktop starts the program when the person
// logs in. The desktop's own record is the truth; the settings page's switch
// only mirrors it.

#include "result.hpp"

namespace qm::app {

class LoginItemBackend {
public:
    virtual ~LoginItemBackend() = default;
    [[nodiscard]] virtual bool enabled() = 0;
    // Errors are "io" with the system's text.
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

}
