#pragma once

// A program over the GTK services, as the real one is built, with a temp
// workspace and every state setup registers; only the key grab, the
// status-bar item and the file watcher are fakes, which a shared display
// cannot give each test alone.

#include <filesystem>
#include <memory>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "app/setup.hpp"
#include "app/gtk/gtk_services.hpp"
#include "support/fixtures.hpp"

namespace qm::app::test {

inline gtk::ServicesOptions display_services_options(std::string const& folder)
{
    gtk::ServicesOptions options;
    // The status-bar icon's folder goes here; no home: the pages keep no
    // storage and the login item has no entry to write.
    options.environment.xdg_runtime_dir = folder;
    return options;
}

struct DisplayProgram {
    qm::test::TempDir dir;
    gtk::Services services { nullptr, display_services_options(dir.path()) };
    gtk::GtkWebViews& web_views = services.web_views();
    fake::FakeTreeWatchService tree_watch;
    fake::FakeShortcuts shortcuts;
    fake::FakeStatusItems status_items;
    std::unique_ptr<App> app;

    DisplayProgram()
    {
        auto platform = services.platform();
        platform.tree_watch = &tree_watch;
        platform.shortcuts = &shortcuts;
        platform.status_items = &status_items;
        app = std::make_unique<App>(platform);
        Workspace workspace;
        workspace.root = dir / "Notes";
        workspace.settings_path = dir / "settings.json";
        std::filesystem::create_directories(workspace.root);
        app->state().ws.set(std::make_unique<Ws>(std::move(workspace), &services.main()));
        register_states(*app, {});
        web_views.on_call([this](BridgeCall call) { route_call(*app, std::move(call)); });
    }
};

}
