#pragma once

#include "app/desktop/state.hpp"

namespace qm::app {

// The login item until the desktop integration provides one: never
// enabled, and every change refused as not built.
class LoginItemNotBuilt final : public LoginItemBackend {
public:
    bool enabled() override { return false; }
    Result<void> enable() override { return fail("not_implemented", "the login item is not implemented yet"); }
    Result<void> disable() override { return fail("not_implemented", "the login item is not implemented yet"); }
};

}
