#pragma once

// A host over the fake platform with a temp workspace, and a way to send it
// calls as a page would.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "app/capture/state.hpp"
#include "app/desktop/state.hpp"
#include "app/managed_state.hpp"
#include "app/setup.hpp"
#include "dispatch.hpp"
#include "support/fixtures.hpp"

namespace qm::app::test {

using fake::Reply;

class HostFixture : public ::testing::Test {
protected:
    // Registers the states a workspace command needs and subscribes the
    // features to each other, as setup does.
    void make_app(DispatchFn dispatch = {}, bool with_ws = true)
    {
        auto platform = fake.platform();
        if (adjust_platform)
            adjust_platform(platform);
        app = std::make_unique<App>(platform, std::move(dispatch));
        if (with_ws) {
            Workspace workspace;
            workspace.root = dir / "Notes";
            workspace.settings_path = dir / "settings.json";
            std::filesystem::create_directories(workspace.root);
            app->state().ws.set(std::make_unique<Ws>(std::move(workspace), &fake.main));
        }
        app->state().watch_slot.set(std::make_unique<WatchSlot>());
        app->state().manage(std::make_unique<HotkeyState>());
        app->state().manage(std::make_unique<CapturePanelState>());
        app->state().manage(std::make_unique<TrayState>());
        subscribe_features(*app);
    }

    void TearDown() override
    {
        if (app)
            app->wait_for_tasks();
        app.reset();
    }

    // Sends a call and returns its id; the answer lands in `replies`.
    size_t send(std::string name, Payload payload, std::string label = "main")
    {
        size_t id = next_call++;
        route_call(*app, fake::make_call(std::move(name), std::move(payload), replies.resolver(id), std::move(label)));
        return id;
    }

    // Sends a call and waits for its one answer.
    Reply call(std::string name, Payload payload, std::string label = "main")
    {
        size_t id = send(std::move(name), std::move(payload), std::move(label));
        app->wait_for_tasks();
        auto answers = replies.answers_of(id);
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Reply {} : answers.front();
    }

    // Calls one of the shell's own window and event commands, answered at once.
    Reply builtin(std::string name, std::string payload, std::string label = "main")
    {
        auto call = fake::make_call(std::move(name), std::move(payload), replies.resolver(next_call), std::move(label));
        call.kind = BridgeCall::Kind::Builtin;
        route_call(*app, std::move(call));
        auto answers = replies.answers_of(next_call++);
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Reply {} : answers.front();
    }

    std::string workspace_root() const { return dir / "Notes"; }

    // Swaps in real services before make_app.
    std::function<void(Platform&)> adjust_platform;

    qm::test::TempDir dir;
    fake::FakePlatform fake;
    fake::ReplyLog replies;
    std::unique_ptr<App> app;
    size_t next_call = 1;
};

inline bool is_error_object(nlohmann::json const& value, std::string_view code)
{
    return value.is_object() && value.size() == 2 && value.value("code", "") == code && value.contains("message")
        && value["message"].is_string();
}

}
