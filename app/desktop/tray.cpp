/*
 * Keeps the status-bar menu in step with two inputs: labels sent by the page through
 * `tray_labels`, and the capture shortcut published on a topic. Each input is stored in
 * `TrayState` under its mutex and then passed to `build_tray`. `build_tray` copies both out under
 * the lock and sets the four-entry menu outside it. The command only decodes and posts to the main
 * loop, and no menu is set until labels have arrived.
 */
#include "app/desktop/tray.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/desktop/state.hpp"
#include "app/topics.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

std::optional<std::string> string_at(Json const& value)
{
    // Non-strings such as numbers or null give none rather than being converted.
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::string> member(Json const& object, char const* key)
{
    auto it = object.find(key);
    // A missing key gives none, the same as a non-string value.
    return it == object.end() ? std::nullopt : string_at(*it);
}

}

std::optional<TrayLabels> decode_tray_labels(std::optional<Json> const& args)
{
    if (!args)
        return std::nullopt;
    std::optional<std::string> capture, open, quit;
    // Both {"capture":"A","open":"B","quit":"C","x":1} and ["A","B","C"] decode; ["A","B"] or
    // {"capture":"A"} give none.
    if (args->is_object()) {
        capture = member(*args, "capture");
        open = member(*args, "open");
        quit = member(*args, "quit");
    } else if (args->is_array() && args->size() == 3) {
        capture = string_at((*args)[0]);
        open = string_at((*args)[1]);
        quit = string_at((*args)[2]);
    }
    if (!capture || !open || !quit)
        return std::nullopt;
    return TrayLabels { std::move(*capture), std::move(*open), std::move(*quit) };
}

std::vector<MenuEntry> tray_menu(TrayLabels const& labels, std::optional<std::string> const& shortcut)
{
    // Only the capture entry carries the shortcut, as its accelerator; none leaves it without one.
    return {
        { MenuEntry::Kind::Item, "capture", labels.capture, shortcut },
        { MenuEntry::Kind::Item, "open", labels.open, std::nullopt },
        { MenuEntry::Kind::Separator, {}, {}, std::nullopt },
        { MenuEntry::Kind::Item, "quit", labels.quit, std::nullopt },
    };
}

Result<Json> tray_labels(App& app, std::optional<Json> const& args)
{
    auto labels = decode_tray_labels(args);
    if (!labels)
        return fail("invalid_args", "tray_labels takes { capture, open, quit }");
    // A loop that has ended has no menu left to build.
    (void)app.main().post([&app, labels = std::move(*labels)]() mutable { apply_tray_labels(app, std::move(labels)); });
    return Json(nullptr);
}

void apply_tray_labels(App& app, TrayLabels labels)
{
    auto* tray = app.state().get<TrayState>();
    // Without a managed `TrayState`, the labels are dropped.
    if (!tray)
        return;
    {
        std::lock_guard lock(tray->mutex);
        tray->labels = std::move(labels);
    }
    build_tray(app);
}

void build_tray(App& app)
{
    auto* tray = app.state().get<TrayState>();
    if (!tray)
        return;
    TrayLabels labels;
    std::optional<std::string> shortcut;
    {
        std::lock_guard lock(tray->mutex);
        if (!tray->labels)
            return;
        // Copies are taken under the lock so the platform menu call runs without holding the
        // mutex.
        labels = *tray->labels;
        shortcut = tray->shortcut;
    }
    auto* items = app.platform().status_items;
    std::string id(k_status_item_id);
    // With no status item support or no item yet, nothing is set; a later rebuild can still attach
    // the menu from the stored labels.
    if (!items || !items->exists(id))
        return;
    // A failure is only logged, because the command has already answered null.
    if (auto set = items->set_menu(id, tray_menu(labels, shortcut)); !set)
        std::fputs(fmt::format("[quillmere] tray menu not built: {}\n", set.error()).c_str(), stderr);
}

void follow_capture_shortcut_in_tray(App& app)
{
    // Each change stores the shortcut (none when unregistered) and rebuilds, which does nothing
    // while no labels are stored.
    app.state().topics.capture_shortcut_changed.subscribe([&app](CaptureShortcutChange const& change) {
        auto* tray = app.state().get<TrayState>();
        if (!tray)
            return;
        {
            std::lock_guard lock(tray->mutex);
            tray->shortcut = change.shortcut;
        }
        build_tray(app);
    });
}

}
