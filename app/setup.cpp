/*
 * Sets the application up at start. It derives the settings file and the notes library from the
 * application folder, installs the workspace, removes trees left by the last update and records
 * the first-seen day. It then registers each feature's state, starts the watcher, and builds the
 * capture panel and the status-bar item. Last, it applies the capture shortcut read from the
 * settings. Setup fails only without an application folder or when the capture panel cannot be
 * built; a failed status-bar item is only logged.
 */
#include "app/setup.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/capture/hotkey.hpp"
#include "app/capture/panel.hpp"
#include "app/capture/state.hpp"
#include "app/desktop/family_state.hpp"
#include "app/desktop/links.hpp"
#include "app/desktop/state.hpp"
#include "app/desktop/tray.hpp"
#include "app/desktop/tray_icon.hpp"
#include "app/export/state.hpp"
#include "app/lifecycle.hpp"
#include "app/pictures/dropped_files.hpp"
#include "app/update/install.hpp"
#include "app/update/state.hpp"
#include "app/watcher.hpp"
#include "settings.hpp"

namespace qm::app {

namespace {

void line(std::string const& text)
{
    std::fputs(("[quillmere] " + text + "\n").c_str(), stderr);
}

void record_first_seen(SupportConfig const& support, std::mutex& family_lock)
{
    // The day is taken before locking, so the lock covers only reading and writing the family
    // file.
    int64_t day = today_utc();
    std::lock_guard lock(family_lock);
    // Records once only: a family state that already has a first-seen day is left alone, and a
    // failed write is logged without stopping setup.
    if (read_family_state(support.family_folder).first_seen)
        return;
    if (auto recorded = record_family_state(support.family_folder, true, day, false); !recorded)
        line(fmt::format("support: {}", recorded.error().message));
}

tl::expected<void, std::string> build_status_item(App& app)
{
    StatusItemOptions options;
    options.id = std::string(k_status_item_id);
    options.icon = draw_tray_icon();
    options.icon_width = k_tray_icon_size;
    options.icon_height = k_tray_icon_size;
    // A template icon, so the shell colours the mask for the panel; a left click does not open the
    // menu.
    options.icon_as_template = true;
    options.menu_on_left_click = false;
    // Both callbacks keep a reference to `app`, which must outlive the item the shell keeps for
    // the life of the process.
    options.on_icon_event = [&app](TrayIconEvent const& event) { on_tray_icon_event(app, event); };
    options.on_menu_event = [&app](std::string const& id) { on_tray_menu_event(app, id); };
    return app.platform().status_items->create(std::move(options));
}

// Each feature follows the others' changes through the topics alone:
// settings writes re-apply the capture shortcut, which the tray shows.
void subscribe_features(App& app)
{
    follow_settings_in_capture(app);
    follow_capture_shortcut_in_tray(app);
}

}

tl::expected<void, std::string> setup_app(App& app, SetupInputs inputs)
{
    auto folder = app_config_dir(inputs.environment);
    if (!folder)
        return tl::unexpected(fmt::format("no application folder: {}", folder.error()));
    auto const settings_path = *folder + "/settings.json";
    auto const root = *folder + "/Notes";
    line(fmt::format("library: {}", root));
    line(fmt::format("settings: {}", settings_path));

    Workspace workspace;
    workspace.root = root;
    workspace.settings_path = settings_path;
    workspace.own_writes = std::make_shared<OwnWriteRegistry>();

    // Reading never writes; an unreadable file gives the default quietly.
    std::string hotkey = "Alt+Space";
    // The hotkey stays "Alt+Space" when load_settings gives none; it is applied only at the end,
    // once the panel exists.
    if (auto settings = load_settings(settings_path))
        hotkey = settings->capture_hotkey;

    app.state().ws.set(std::make_unique<Ws>(std::move(workspace), &app.main()));
    // What the last update moved aside is no longer running.
    if (inputs.program_folder)
        remove_old_trees(*inputs.program_folder);
    // record_first_seen dereferences family_lock, so a support config must come with a family
    // lock.
    if (inputs.support)
        record_first_seen(*inputs.support, *inputs.family_lock);
    // `inputs` is moved into register_states here and is not read again below.
    register_states(app, std::move(inputs));

    start_watcher(app);

    if (auto panel = build_capture_panel(app); !panel)
        return tl::unexpected(fmt::format("capture panel not created: {}", panel.error()));

    // The application works without its status-bar item; the shortcut
    // still brings up the panel.
    if (auto item = build_status_item(app); !item)
        line(fmt::format("status-bar item not created: {}", item.error()));

    // Applied last, after the panel is built and every state is registered and subscribed.
    apply_capture_hotkey(app, hotkey);
    return {};
}

void register_states(App& app, SetupInputs inputs)
{
    auto& state = app.state();
    state.watch_slot.set(std::make_unique<WatchSlot>());
    state.manage(std::make_unique<Exports>());
    state.manage(std::make_unique<HotkeyState>());
    state.manage(std::make_unique<CapturePanelState>());
    auto updater = std::make_unique<UpdaterState>();
    updater->config = std::move(inputs.updater);
    updater->version = std::move(inputs.version);
    updater->program_folder = std::move(inputs.program_folder);
    state.manage(std::move(updater));
    auto support = std::make_unique<SupportState>();
    support->config = std::move(inputs.support);
    // Goes through the platform's link opener each time it is called, reading app.platform() at
    // that moment.
    support->open_url = [&app](std::string const& url) { return open_url(*app.platform().links, url); };
    support->family_lock = std::move(inputs.family_lock);
    state.manage(std::move(support));
    state.manage(std::make_unique<ProgramLocation>(ProgramLocation { std::move(inputs.program_path) }));
    state.manage(std::make_unique<TrayState>());
    state.manage(std::make_unique<DroppedFiles>());
    subscribe_features(app);
}

void on_tray_menu_event(App& app, std::string const& item_id)
{
    // An item id that matches none of the three is ignored.
    if (item_id == "open")
        show_main_window(app);
    else if (item_id == "quit")
        request_quit(app);
    else if (item_id == "capture")
        show_capture(app);
}

}
