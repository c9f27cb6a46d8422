/*
 * Puts the updater's commands in the table: status, check, install and relaunch. A check stores
 * what it found as the pending release, and install works only from that stored release, so a
 * check must come first. Install also needs a configured key, a network client and a program
 * folder, emits progress to the main window while it runs, and uses InstallingFlag so two installs
 * never overlap. Relaunch looks up the updater state itself and ends this process once the new one
 * is spawned.
 */
#include "app/update/commands.hpp"

#include <array>

#include "app/events.hpp"
#include "app/ws_lock.hpp"
#include "app/update/bundle.hpp"
#include "app/update/relaunch.hpp"
#include "app/update/state.hpp"
#include "app/update/updater.hpp"

namespace qm::app {

template<>
struct ManagedField<UpdaterState> {
    static constexpr std::string_view name = "state";
};

namespace {

using Json = nlohmann::json;

constexpr auto Waiting = TaskPool::Waiting;

CommandError not_configured()
{
    return { "not_implemented", "the updater is not configured (docs/updater.md)" };
}

Result<Json> update_status(App&, UpdaterState& state, NoArgs const&)
{
    return Json { { "configured", state.config.has_value() } };
}

Result<Json> update_check(App& app, UpdaterState& state, NoArgs const&)
{
    if (!state.config)
        return fail(not_configured());
    // A malformed key fails before any network request is made, so a bad configuration shows up on
    // the first check.
    TRY_VOID(parse_public_key(state.config->pubkey));
    if (!app.platform().http)
        return fail("io", "no network client in this build");
    auto found = TRY(check_for_update(*app.platform().http, state.config->endpoint, state.version, platform_key()));
    Json answer = { { "available", found.has_value() }, { "version", nullptr } };
    if (found)
        answer["version"] = found->version;
    {
        std::lock_guard lock(state.pending_mutex);
        // Stored even when nothing was found, so an install after an empty check reports that
        // there is nothing to install.
        state.pending = std::move(found);
    }
    return answer;
}

// Holds the one installation's flag and clears it however the call ends.
class InstallingFlag {
public:
    explicit InstallingFlag(UpdaterState& state)
        : m_state(state)
    {
        std::lock_guard lock(m_state.installing_mutex);
        // Only the first holder gets m_held. A second one finds the flag set and leaves it alone,
        // so its destructor cannot clear the first holder's flag.
        m_held = !m_state.installing;
        m_state.installing = true;
    }
    ~InstallingFlag()
    {
        if (!m_held)
            return;
        std::lock_guard lock(m_state.installing_mutex);
        m_state.installing = false;
    }
    InstallingFlag(InstallingFlag const&) = delete;
    InstallingFlag& operator=(InstallingFlag const&) = delete;

    [[nodiscard]] bool held() const { return m_held; }

private:
    UpdaterState& m_state;
    bool m_held = false;
};

Result<Json> update_install(App& app, UpdaterState& state, NoArgs const&)
{
    if (!state.config)
        return fail(not_configured());
    std::optional<Release> release;
    {
        std::lock_guard lock(state.pending_mutex);
        // The release is copied under the lock, so a concurrent check may replace pending while
        // this install keeps its own copy.
        release = state.pending;
    }
    if (!release)
        return fail("not_found", "no update to install: check first");
    if (!state.program_folder)
        return fail("io", "no program folder to update (not running from an app bundle)");
    auto key = TRY(parse_public_key(state.config->pubkey));
    if (!app.platform().http)
        return fail("io", "no network client in this build");
    // Held until the function returns, covering the whole download and swap; the refusals above
    // never set the flag.
    InstallingFlag flag(state);
    if (!flag.held())
        return fail("io", "an update is already being installed");
    InstallTarget target { *state.program_folder, release->version, std::string(platform_key()) };
    auto progress = [&app](ProgressEvent const& event) {
        Json payload = { { "done", event.done }, { "total", nullptr } };
        if (event.total)
            payload["total"] = *event.total;
        (void)emit_to_main(app, "update-progress", payload);
    };
    TRY_VOID(install_release(*app.platform().http, key, *release, target, progress));
    return Json { { "version", release->version } };
}

// Needs no updater state to be refused: without a bundle there is nothing to relaunch.
Result<Json> app_relaunch(App& app, NoArgs const&)
{
    // A null state, meaning the updater was never registered, is refused like a missing bundle.
    auto* state = app.state().get<UpdaterState>();
    if (!state || !state->program_folder)
        return fail("not_found", "not running from an app bundle");
    // The new process is spawned before the exit request, so a failed spawn leaves this one
    // running and reports the error.
    TRY_VOID(spawn_relaunch(*state->program_folder / k_bundle_executable));
    auto& process = *app.platform().process;
    if (!process.request_exit(0))
        process.exit_now(0);
    return Json(nullptr);
}

constexpr std::array k_update_commands = {
    task_command("update_status", "updateStatus", typed<ignored, update_status>),
    task_command("update_check", "updateCheck", typed<ignored, update_check>, Waiting),
    task_command("update_install", "updateInstall", typed<ignored, update_install>, Waiting),
    task_command("app_relaunch", "", typed<ignored, app_relaunch>, Waiting, ArgStyle::None),
};

}

std::span<CommandSpec const> update_commands()
{
    return k_update_commands;
}

}
