// The export page's two commands through the command handler, with a job
// running on the fake desktop.

#include <thread>

#include <gmock/gmock.h>

#include "app/export/job.hpp"
#include "app/export/state.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class ExportCommands : public HostFixture {
protected:
    bool pump_until(std::function<bool()> const& done)
    {
        auto limit = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            if (fake.main.run_pending() == 0)
                std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST_F(ExportCommands, PageOfTheRunningJobGetsItAndReportsToIt)
{
    make_app();
    app->state().manage(std::make_unique<Exports>());

    // Before any job, and from a window that is not the job's.
    EXPECT_EQ(call("export_job", std::string(R"({"args":{}})"), "export-1").value, Json("no export job for this window"));

    std::optional<Result<ExportPages>> result;
    std::thread job([&] { result = run_export_job(*app, ExportMode::Pdf, "<p>note</p>", ""); });
    ASSERT_TRUE(pump_until([&] { return fake.windows.windows.contains("export-1"); }));

    auto served = call("export_job", std::string(R"({"args":{}})"), "export-1");
    ASSERT_TRUE(served.ok) << served.value;
    EXPECT_EQ(served.value["id"], 1);
    EXPECT_EQ(served.value["html"], "<p>note</p>");
    EXPECT_EQ(call("export_job", std::string(R"({"args":{}})"), "main").value, Json("no export job for this window"));
    auto without_args = call("export_job", std::string("{}"), "export-1");
    EXPECT_FALSE(without_args.ok);
    EXPECT_THAT(without_args.value.get<std::string>(), ::testing::HasSubstr("`args`"));
    EXPECT_EQ(call("export_report", std::string(R"({"args":{"ok":true,"pages":2}})"), "main").value,
        Json("no export job for this window"));

    auto reported = call("export_report", std::string(R"({"args":{"id":1,"ok":true,"pages":2,"height":0}})"), "export-1");
    EXPECT_TRUE(reported.ok);
    EXPECT_EQ(reported.value, Json(nullptr));

    ASSERT_TRUE(pump_until([&] { return result.has_value(); }));
    job.join();
    ASSERT_TRUE(*result) << (*result).error().message;
    EXPECT_EQ((*result)->pages, (std::vector<std::string> { "page 1", "page 2" }));
    fake.main.run_pending();
    std::vector<Json> progress;
    for (auto const& event : fake.views.events_named("export-progress")) {
        EXPECT_EQ(event.target, EventTarget::to("main"));
        progress.push_back(event.payload);
    }
    EXPECT_EQ(progress, (std::vector<Json> { { { "done", 0 }, { "total", 2 } }, { { "done", 1 }, { "total", 2 } },
                            { { "done", 2 }, { "total", 2 } } }));
    EXPECT_FALSE(fake.windows.windows.contains("export-1"));
    EXPECT_EQ(call("export_job", std::string(R"({"args":{}})"), "export-1").value, Json("no export job for this window"));
}

}
}
