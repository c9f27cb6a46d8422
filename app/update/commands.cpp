#include "app/update/commands.hpp"

#include <array>

#include <fmt/format.h>

#include "app/events.hpp"
#include "app/ws_lock.hpp"
#include "app/update/bundle.hpp"
#include "app/update/relaunch.hpp"
#include "app/update/state.hpp"
#include "app/update/updater.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

constexpr auto Waiting = TaskPool::Waiting;

void reject(BridgeCall& call, CommandError error)
{
    call.resolver.reject(to_json_text(error_to_json(std::move(error))));
}

CommandError not_configured()
{
    return { "not_implemented", "the updater is not configured (docs/updater.md)" };
}

// Every update command reads its argument object and ignores it, refusing bad input, then needs the
// updater's state; nullptr once the call has been answered.
UpdaterState* updater_of(App& app, CommandSpec const& entry, BridgeCall& call)
{
    if (auto args = read_args(entry.name, call.payload); !args) {
        call.resolver.reject_plain(args.error());
        return nullptr;
    }
    auto* state = app.state().get<UpdaterState>();
    if (!state)
        call.resolver.reject_plain(fmt::format("state not managed for field `state` on command `{}`", entry.name));
    return state;
}

// As updater_of, for the commands that need an updater configured in this build.
UpdaterState* configured_updater_of(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* state = updater_of(app, entry, call);
    if (state && !state->config) {
        reject(call, not_configured());
        return nullptr;
    }
    return state;
}

void update_status(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* state = updater_of(app, entry, call);
    if (!state)
        return;
    call.resolver.resolve(to_json_text(Json { { "configured", state->config.has_value() } }));
}

void update_check(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* state = configured_updater_of(app, entry, call);
    if (!state)
        return;
    if (auto key = parse_public_key(state->config->pubkey); !key)
        return reject(call, key.error());
    if (!app.platform().http)
        return reject(call, { "io", "no network client in this build" });
    auto found = check_for_update(*app.platform().http, state->config->endpoint, state->version, platform_key());
    if (!found)
        return reject(call, found.error());
    Json answer = { { "available", found->has_value() }, { "version", nullptr } };
    if (*found)
        answer["version"] = (*found)->version;
    {
        std::lock_guard lock(state->pending_mutex);
        state->pending = std::move(*found);
    }
    call.resolver.resolve(to_json_text(answer));
}

// Holds the one installation's flag and clears it however the call ends.
class InstallingFlag {
public:
    explicit InstallingFlag(UpdaterState& state)
        : m_state(state)
    {
        std::lock_guard lock(m_state.installing_mutex);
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

void update_install(App& app, CommandSpec const& entry, BridgeCall& call)
{
    auto* state = configured_updater_of(app, entry, call);
    if (!state)
        return;
    std::optional<Release> release;
    {
        std::lock_guard lock(state->pending_mutex);
        release = state->pending;
    }
    if (!release)
        return reject(call, { "not_found", "no update to install: check first" });
    if (!state->program_folder)
        return reject(call, { "io", "no program folder to update (not running from an app bundle)" });
    auto key = parse_public_key(state->config->pubkey);
    if (!key)
        return reject(call, key.error());
    if (!app.platform().http)
        return reject(call, { "io", "no network client in this build" });
    InstallingFlag flag(*state);
    if (!flag.held())
        return reject(call, { "io", "an update is already being installed" });
    InstallTarget target { *state->program_folder, release->version, std::string(platform_key()) };
    auto progress = [&app](ProgressEvent const& event) {
        Json payload = { { "done", event.done }, { "total", nullptr } };
        if (event.total)
            payload["total"] = *event.total;
        (void)emit_to_main(app, "update-progress", payload);
    };
    if (auto installed = install_release(*app.platform().http, *key, *release, target, progress); !installed)
        return reject(call, installed.error());
    call.resolver.resolve(to_json_text(Json { { "version", release->version } }));
}

void app_relaunch(App& app, CommandSpec const&, BridgeCall& call)
{
    auto* state = app.state().get<UpdaterState>();
    if (!state || !state->program_folder)
        return reject(call, { "not_found", "not running from an app bundle" });
    if (auto spawned = spawn_relaunch(*state->program_folder / k_bundle_executable); !spawned)
        return reject(call, spawned.error());
    auto& process = *app.platform().process;
    if (!process.request_exit(0))
        process.exit_now(0);
    call.resolver.resolve("null");
}

constexpr std::array k_commands = {
    task_command("update_status", "updateStatus", update_status),
    task_command("update_check", "updateCheck", update_check, Waiting),
    task_command("update_install", "updateInstall", update_install, Waiting),
    task_command("app_relaunch", "", app_relaunch, Waiting, ArgStyle::None),
};

}

std::span<CommandSpec const> update_commands()
{
    return k_commands;
}

}
