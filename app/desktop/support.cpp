/*
 * Implements the support commands over `SupportState`. Without a config, status reports configured
 * false and the other two fail with not_implemented. Status reads the family state without
 * locking, while dismissal writes under the shared family lock and then re-reads. Each of status
 * and dismiss has a form that takes today and one that uses the UTC clock.
 */
#include "app/desktop/support.hpp"

#include <mutex>

#include "app/desktop/family_state.hpp"
#include "errors.hpp"

namespace qm::app {

namespace {

CommandError not_configured()
{
    return { "not_implemented", std::string(k_support_not_configured) };
}

}

nlohmann::json support_status(SupportState const& support, int64_t today)
{
    // Without a config, due is false and the family file is never read.
    bool due = support.config && support_due(read_family_state(support.config->family_folder), today);
    return { { "configured", support.config.has_value() }, { "due", due } };
}

nlohmann::json support_status(SupportState const& support)
{
    return support_status(support, today_utc());
}

Result<nlohmann::json> support_dismiss(SupportState& support, int64_t today)
{
    if (!support.config)
        return fail(not_configured());
    {
        // The lock covers only the write; the status read afterwards runs outside it.
        std::lock_guard lock(*support.family_lock);
        // The call does not record firstSeen; it only sets the dismissal.
        if (auto recorded = record_family_state(support.config->family_folder, false, today, true); !recorded)
            return fail(io_error_message(std::move(recorded).error().message));
    }
    return support_status(support, today);
}

Result<nlohmann::json> support_dismiss(SupportState& support)
{
    return support_dismiss(support, today_utc());
}

Result<void> support_open(SupportState& support)
{
    if (!support.config)
        return fail(not_configured());
    // An unset opener becomes an io error instead of calling an empty std::function.
    if (!support.open_url)
        return fail(io_error_message("no opener for links"));
    if (auto opened = support.open_url(support.config->support_url); !opened)
        return fail(io_error_message(std::move(opened).error()));
    return {};
}

}
