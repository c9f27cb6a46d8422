/*
 * Asks the person where an export goes and hands each answer out for exactly one use.
 * export_destination turns the kind into an extension and a filter, proposes a sanitized name in
 * the folder that export_places works out, and shows the save panel on the main thread through
 * ask_panel. It then completes the answer with the extension, asking again when that completed
 * name already exists. The chosen path's key goes into Exports::destinations, and
 * check_export_dest removes it when an export uses it. The path's parent folder is saved as the
 * exportFolder setting.
 */
#include "app/export/destination.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/export/names.hpp"
#include "app/forward.hpp"
#include "app/ws_lock.hpp"
#include "settings.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

constexpr std::string_view k_usage = "exportDestination takes { kind: 'pdf' | 'cards' | 'long', name }";

struct Kind {
    std::string_view name;
    std::optional<std::string_view> extension;
    std::optional<FileFilter> filter;
};

// Cards have no extension and no filter, which export_destination reads as "make a new folder".
// The patterns match any letter case, so "Notes.Pdf" passes the PDF filter.
std::optional<Kind> kind_of(std::string_view name)
{
    if (name == "pdf")
        return Kind { name, "pdf", FileFilter { "PDF", "*.[pP][dD][fF]" } };
    if (name == "long")
        return Kind { name, "png", FileFilter { "PNG", "*.[pP][nN][gG]" } };
    if (name == "cards")
        return Kind { name, std::nullopt, std::nullopt };
    return std::nullopt;
}

// A folder that cannot be listed gives an empty list, so then no existing name is avoided.
std::vector<std::string> names_in(fs::FileSystem& files, std::string const& folder)
{
    std::vector<std::string> names;
    if (auto entries = files.list_dir(folder)) {
        for (auto& entry : *entries)
            names.push_back(std::move(entry.name));
    }
    return names;
}

}

// The settings and the root are read under the workspace lock, which is released before the start
// folder is chosen on the system file system.
Result<ExportPlaces> export_places(App& app)
{
    auto* ws = app.state().ws.get();
    if (!ws)
        return fail("internal", "the workspace is not set up");
    ExportPlaces places;
    {
        auto guard = TRY(lock_ws(*ws));
        auto& workspace = guard.workspace();
        places.export_folder = TRY(load_settings(workspace.fs(), workspace.settings_path)).export_folder;
        places.root = workspace.root;
    }
    places.start_folder = choose_start_folder(fs::system_fs(), places.export_folder, app.platform().user_folders->desktop(),
        app.platform().user_folders->downloads());
    return places;
}

// The calling thread blocks on the receiver until the task posted to the main thread answers
// through the sender. An empty outcome value becomes none.
std::optional<DialogAnswer> ask_panel(App& app, std::function<void(DialogService&, OneshotSender<DialogAnswer>)> show)
{
    auto* dialogs = app.platform().dialogs;
    if (!dialogs)
        return std::nullopt;
    auto [sender, receiver] = make_oneshot<DialogAnswer>();
    (void)app.main().post([dialogs, show = std::move(show), sender = std::move(sender)]() mutable {
        show(*dialogs, std::move(sender));
    });
    auto outcome = receiver.wait();
    return std::move(outcome.value);
}

Result<Json> export_destination(App& app, Exports& exports, std::optional<Json> const& args)
{
    auto kind_name = TRY(required_string_arg(args, "kind", k_usage));
    auto kind = kind_of(kind_name);
    if (!kind)
        return fail("invalid_args", std::string(k_usage));
    auto name = TRY(required_string_arg(args, "name", k_usage));

    auto places = TRY(export_places(app));
    SaveRequest request { sanitize_export_name(name, kind->extension), places.start_folder, kind->filter };
    if (!kind->extension) {
        // Cards go to a new folder, named beside whatever the answer names.
        request.replaces = false;
        if (places.start_folder)
            request.proposed_name = uncompletable_name(request.proposed_name, names_in(fs::system_fs(), *places.start_folder));
    }
    std::string path;
    while (true) {
        auto answer = ask_panel(app, [request](DialogService& dialogs, OneshotSender<DialogAnswer> sender) {
            dialogs.save(request, std::move(sender));
        });
        // The answer has three layers. No answer at all means the panel ended, and the error layer
        // means the panel failed (io). An empty inner value means the person cancelled, and both
        // the first and the last give a null dest.
        if (!answer) {
            std::fputs("[quillmere] the save panel ended without an answer\n", stderr);
            return Json { { "dest", nullptr } };
        }
        if (!*answer)
            return fail("io", answer->error());
        if (!**answer)
            return Json { { "dest", nullptr } };
        auto chosen = std::move(***answer);
        // For example, an answer of "report" becomes "report.pdf". When "report.pdf" already
        // exists, the loop shows the panel again proposing that name in its folder.
        path = kind->extension ? ensure_extension(chosen, *kind->extension) : chosen;
        // The panel asked before replacing only the name it was given: a
        // completed name that exists is proposed again, so the person is
        // asked about that file.
        if (path == chosen || !path_exists(fs::system_fs(), path))
            break;
        // When there is no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is
        // used as the name.
        request.proposed_name = path.substr(path.rfind('/') + 1);
        request.start_folder = parent_folder(path);
    }

    {
        // Recorded by key, so check_export_dest matches the same path however it is then spelled.
        std::lock_guard lock(exports.destinations_mutex);
        exports.destinations.insert(path_key(path));
    }

    // Decoded lossily so the setting holds valid UTF-8. A failure to save it is only logged, and
    // the chosen dest is still returned.
    auto folder = decode_utf8_lossy(parent_folder(path));
    if (auto* ws = app.state().ws.get()) {
        auto guard = TRY(lock_ws(*ws));
        auto remembered = write_settings(app, guard.workspace(), Json { { "exportFolder", folder } });
        if (!remembered)
            std::fputs(fmt::format("[quillmere] export folder not remembered: {}\n", error_display(remembered.error())).c_str(), stderr);
    }
    return Json { { "dest", path } };
}

Result<std::string> check_export_dest(Exports& exports, std::string const& dest)
{
    std::lock_guard lock(exports.destinations_mutex);
    // Erasing both checks and spends the entry. A path never handed out, or handed out and already
    // used once, removes nothing and is refused.
    if (exports.destinations.erase(path_key(dest)) == 0)
        return fail("invalid_args", "the destination must come from the save panel (exportDestination)");
    return dest;
}

}
