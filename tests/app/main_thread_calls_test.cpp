// Events out to the pages and the clipboard write that waits on the main thread.

#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "app/events.hpp"
#include "app/main_calls.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;

class MainThreadCalls : public HostFixture {
protected:
    void SetUp() override { make_app(); }

    // Runs the main queue until the worker's answer is in.
    Result<void> write_from_worker(std::function<void()> meanwhile = {})
    {
        // Called from a non-main thread, the write queues a task on the main queue and blocks
        // until it is answered.
        auto answer = std::async(std::launch::async, [this] { return pasteboard_write_on_main(*app, "<b>x</b>", "x"); });
        // The loop spins until the task is queued, or the call has already returned, so meanwhile
        // runs with the task pending.
        while (fake.main.queued() == 0 && answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) { }
        if (meanwhile)
            meanwhile();
        // The test thread runs the fake main queue, so it acts as the main thread until the
        // worker's answer arrives.
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            fake.main.run_pending();
        return answer.get();
    }
};

// Names with slashes, colons, underscores, digits and non-ASCII letters pass. Empty names, spaces,
// dots, control characters, invalid UTF-8 and embedded NULs are refused before anything is posted.
TEST_F(MainThreadCalls, EventNamesAreCheckedBeforeAnythingIsSent)
{
    for (std::string name : { "workspace-changed", "a/b:c_d", "ñandú", "事件9", "x" }) {
        EXPECT_TRUE(emit(*app, name, Json::object(), EventTarget::all())) << name;
    }
    size_t posts = fake.main.posts();
    for (std::string name : std::vector<std::string> { "", "a b", "a.b", "tab\t", "bad\xff", std::string("nul\0x", 5) }) {
        auto sent = emit(*app, name, Json::object(), EventTarget::all());
        EXPECT_FALSE(sent) << name;
    }
    // An unchanged post count shows that refused names never reach the main queue.
    EXPECT_EQ(fake.main.posts(), posts);
    fake.main.run_pending();
    // Only the five accepted events arrive once the queue runs.
    EXPECT_EQ(fake.views.events().size(), 5u);
}

// emit_to_main only posts, so the views see nothing until the main queue runs. The 50 events then
// arrive in emission order, each targeted at "main".
TEST_F(MainThreadCalls, EventsFromAWorkerKeepTheirOrderAndTarget)
{
    std::thread worker([this] {
        for (int i = 0; i < 50; ++i)
            (void)emit_to_main(*app, "export-progress", Json { { "done", i }, { "total", 50 } });
    });
    worker.join();
    EXPECT_TRUE(fake.views.events().empty()); // nothing touches the views off the main thread
    fake.main.run_pending();
    auto events = fake.views.events();
    ASSERT_EQ(events.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(events[i].payload["done"], i);
        EXPECT_EQ(events[i].target, EventTarget::to("main"));
    }
    // Payload text that is not UTF-8 is repaired, never thrown about.
    EXPECT_TRUE(emit(*app, "x", Json(std::string("a\xff")), EventTarget::all()));
    // After the loop ends, emit reports failure instead of posting.
    fake.main.end_loop();
    EXPECT_FALSE(emit(*app, "x", Json(), EventTarget::all()));
}

TEST_F(MainThreadCalls, ClipboardWriteRunsOnTheMainThreadAndAnswersOnce)
{
    EXPECT_TRUE(write_from_worker());
    // The write ran on the test thread, which drives the main queue.
    EXPECT_EQ(fake.clipboard.written_on, std::this_thread::get_id());
    ASSERT_EQ(fake.clipboard.writes.size(), 1u);
    EXPECT_EQ(fake.clipboard.writes[0].first, "<b>x</b>");
    EXPECT_EQ(fake.clipboard.writes[0].second, "x");

    // The clipboard's failure text becomes the error message, with code "io".
    fake.clipboard.failure = "writeObjects returned NO";
    auto refused = write_from_worker();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (CommandError { "io", "writeObjects returned NO" }));
    fake.clipboard.failure.reset();

    // On the main thread itself it runs inline, inside the call.
    EXPECT_TRUE(pasteboard_write_on_main(*app, "<i>y</i>", "y"));
    EXPECT_EQ(fake.clipboard.writes.size(), 2u);
    // Nothing was queued, which shows the inline path.
    EXPECT_EQ(fake.main.queued(), 0u);
}

TEST_F(MainThreadCalls, ADroppedClipboardTaskClosesTheChannel)
{
    // Ending the loop while the task waits drops it, so the blocked worker gets a closed-channel
    // error and nothing is written.
    auto dropped = write_from_worker([this] { fake.main.end_loop(); });
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), (CommandError { "io", "receiving on a closed channel" }));
    EXPECT_TRUE(fake.clipboard.writes.empty());

    // Once the loop is gone nothing is queued at all.
    auto refused = std::async(std::launch::async, [this] { return pasteboard_write_on_main(*app, "h", "t"); }).get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "io");
    EXPECT_EQ(refused.error().message, "the event loop has ended");
}

}
}
