/*
 * Joins the feature tables into one command list, indexes it by name and dispatches bridge calls.
 * route_call checks the page's origin, sends built-ins to run_builtin, and otherwise looks the
 * name up: at-once commands run inline on the main thread, while task commands move the call into
 * a job on the entry's pool. Both paths go through run_guarded, which turns an escaping exception
 * into a plain rejection unless the call was already answered. The table and the index are
 * function-local statics built on first use.
 */
#include "app/commands.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "app/builtins.hpp"
#include "app/capture/commands.hpp"
#include "app/desktop/commands.hpp"
#include "app/export/commands.hpp"
#include "app/host_commands.hpp"
#include "app/pictures/commands.hpp"
#include "app/update/commands.hpp"
#include "app/workspace_commands.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

// Names outside 6 to 21 bytes are declined before the index is touched, so a table entry can only
// be found when its name lies within these bounds.
constexpr size_t k_shortest_name = 6;
constexpr size_t k_longest_name = 21;

// Every task and at-once command runs inside this boundary: whatever escapes
// the work answers the page with a plain string (a throw under the workspace
// lock has poisoned it on the way out).
void run_guarded(App& app, CommandSpec const& entry, BridgeCall& call)
{
    try {
        entry.run(app, entry, call);
    } catch (std::exception const& error) {
        // The answered() check keeps a throw after the handler has replied from answering the call
        // a second time.
        if (!call.resolver.answered())
            call.resolver.reject_plain(fmt::format("{} ended abnormally: {}", entry.name, error.what()));
    } catch (...) {
        if (!call.resolver.answered())
            call.resolver.reject_plain(fmt::format("{} ended abnormally", entry.name));
    }
}

}

std::span<FeatureCommands const> feature_commands()
{
    // This order fixes the order of command_table and so which entry the duplicate check meets
    // first.
    static std::array const tables = {
        FeatureCommands { "workspace", workspace_commands() },
        FeatureCommands { "capture", capture_commands() },
        FeatureCommands { "export", export_commands() },
        FeatureCommands { "pictures", picture_commands() },
        FeatureCommands { "desktop", desktop_commands() },
        FeatureCommands { "updates", update_commands() },
        FeatureCommands { "host", host_commands() },
    };
    return tables;
}

std::span<CommandSpec const> command_table()
{
    static auto const joined = [] {
        // Built once and never changed afterwards, so the spans handed out and the pointers stored
        // in the name index stay valid for the whole run.
        std::vector<CommandSpec> all;
        for (auto const& table : feature_commands())
            all.insert(all.end(), table.commands.begin(), table.commands.end());
        return all;
    }();
    return joined;
}

CommandSpec const* find_command(std::string_view name)
{
    if (name.size() < k_shortest_name || name.size() > k_longest_name)
        return nullptr;
    // The index is built on the first lookup that passes the length check, so a duplicate name
    // aborts the process at that moment rather than at start-up.
    static auto const by_name = [] {
        std::unordered_map<std::string_view, CommandSpec const*> map;
        for (auto const& entry : command_table()) {
            // Two features claiming one name is a build mistake, not a run-time choice.
            if (!map.emplace(entry.name, &entry).second) {
                std::fprintf(stderr, "[quillmere] command %.*s is defined twice\n", int(entry.name.size()), entry.name.data());
                std::abort();
            }
        }
        return map;
    }();
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

bool command_handler(App& app, BridgeCall& call)
{
    auto const* entry = find_command(call.name);
    if (!entry)
        return false;
    if (entry->at_once) {
        run_guarded(app, *entry, call);
        return true;
    }
    // The call is moved into the job, leaving the caller's copy moved-from; `entry` points into
    // the static table and so outlives the job.
    app.spawn(entry->pool, [&app, entry, call = std::move(call)]() mutable { run_guarded(app, *entry, call); });
    return true;
}

void route_call(App& app, BridgeCall call)
{
    // A plain prefix test on the page's URI against the application's origin.
    if (!call.page_uri.starts_with(k_app_origin)) {
        call.resolver.reject_plain(fmt::format("{} refused: only the application's own pages may call the host", quoted_form(call.name)));
        return;
    }
    if (call.kind == BridgeCall::Kind::Builtin) {
        run_builtin(app, call);
        return;
    }
    // Reached only for a name that find_command declines, whether by its length or because it is
    // absent from the table.
    if (!command_handler(app, call))
        call.resolver.reject_plain(fmt::format("command {} not found", quoted_form(call.name)));
}

}
