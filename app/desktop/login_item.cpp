/*
 * Answers the login item's state as {enabled}, and changes it through the backend only when the
 * request differs from what the backend reports.
 */
#include "app/desktop/login_item.hpp"

namespace qm::app {

nlohmann::json login_item_get(LoginItemBackend& backend)
{
    return { { "enabled", backend.enabled() } };
}

Result<nlohmann::json> login_item_set(LoginItemBackend& backend, std::optional<nlohmann::json> const& args)
{
    nlohmann::json::const_iterator requested;
    // The argument must be an object whose "enabled" member is a boolean; a missing member or a
    // string "true" is refused.
    if (!args || !args->is_object() || (requested = args->find("enabled")) == args->end() || !requested->is_boolean())
        return fail("invalid_args", "loginItemSet takes { enabled }");
    bool enable = requested->get<bool>();
    // Already in the requested state: answered at once without calling enable or disable.
    if (backend.enabled() == enable)
        return nlohmann::json { { "enabled", enable } };
    TRY_VOID(enable ? backend.enable() : backend.disable());
    return login_item_get(backend);
}

}
