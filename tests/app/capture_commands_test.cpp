// The six capture commands on the fake platform: bad arguments change nothing,
// capture_hide's steps in order, resizing, the draft through the commands, the
// clipboard read handed over to the main thread, and the resign check against
// scripted focus events.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/capture/panel.hpp"
#include "app/capture/state.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;

// Puts window operations and delivered events on one timeline.
class TimelineViews final : public WebViews {
public:
    // Only a reference to the fake's window list is kept, so that list must outlive this object;
    // events and window calls then land in one shared, ordered vector.
    explicit TimelineViews(fake::FakeWindows& windows)
        : m_windows(windows)
    {
    }
    // Each event is recorded as "event <name> <label> <payload>", and a target without a label
    // shows as "*". The call never fails, so every test compares only the order and the text of
    // the steps.
    tl::expected<void, std::string> deliver_event(std::string const& event, std::string const& payload_json, EventTarget const& target) override
    {
        m_windows.operations.push_back(fmt::format("event {} {} {}", event, target.label.value_or("*"), payload_json));
        return {};
    }
    // Recorded on the same timeline as "input marker <label>", and it always succeeds.
    tl::expected<void, std::string> send_input_marker(std::string const& label) override
    {
        m_windows.operations.push_back("input marker " + label);
        return {};
    }

private:
    // Not owned: it points at the fixture's fake.windows.
    fake::FakeWindows& m_windows;
};

class CaptureCommands : public HostFixture {
protected:
    // adjust_platform must be set before make_app so that the app is built with m_timeline as its
    // views. The operations done while building the panel are then cleared, so every test starts
    // from an empty timeline.
    void SetUp() override
    {
        adjust_platform = [this](Platform& platform) { platform.views = &m_timeline; };
        make_app();
        ASSERT_TRUE(build_capture_panel(*app));
        fake.windows.operations.clear();
    }

    // Sends a call, lets the main thread run what the task posts, and answers the call's one reply.
    Reply run(std::string name, std::string args)
    {
        // An empty args string sends "{}" with no args member, and anything else is wrapped as
        // {"args":...}. Up to 2000 rounds of about 1 ms drive the main thread until a reply shows
        // up. After that, waiting for the tasks and running the main thread once more applies
        // anything posted after the reply before the checks run.
        size_t id = send(std::move(name), args.empty() ? std::string("{}") : fmt::format(R"({{"args":{}}})", args), "capture");
        for (int round = 0; round < 2000 && replies.answers_of(id).empty(); ++round) {
            fake.main.run_pending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        app->wait_for_tasks();
        fake.main.run_pending();
        auto answers = replies.answers_of(id);
        // Exactly one answer per call is expected. If none came, a default Reply is returned so
        // the test can go on and report its checks.
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Reply {} : answers.front();
    }

    // Leaves the panel visible with an empty timeline, so the checks that follow see only what the
    // command itself did.
    void show_panel()
    {
        show_capture(*app);
        fake.windows.operations.clear();
    }

    // at() throws if the "capture" window has been erased, which is why the test that erases it
    // never calls this.
    fake::FakeWindows::State& panel() { return fake.windows.windows.at("capture"); }
    std::vector<std::string>& timeline() { return fake.windows.operations; }

    // The draft file is read in binary mode, so "\r\n" is compared exactly as written.
    [[nodiscard]] std::string draft_bytes() const
    {
        std::ifstream in(dir / "capture-text.txt", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Built after the HostFixture base, so fake.windows already exists when its reference is
    // taken.
    TimelineViews m_timeline { fake.windows };
};

// usage is the exact message the invalid_args error has to carry for that call.
struct BadCall {
    char const* command;
    char const* args;
    char const* usage;
};

TEST_F(CaptureCommands, BadArgumentsAnswerTheUsageTextAndDoNothing)
{
    show_panel();
    // Wrong member types, a bare string, a missing height, a string height, a non-object array and
    // a null or numeric text. Positional arrays of the right types are accepted elsewhere, so
    // "[true]" fails on its type.
    for (auto const& c : {
             BadCall { "capture_hide", R"({"saved":5})", "capture_hide takes { saved?, open? }" },
             BadCall { "capture_hide", R"({"open":"yes","saved":"a.md"})", "capture_hide takes { saved?, open? }" },
             BadCall { "capture_hide", R"("Inbox/a.md")", "capture_hide takes { saved?, open? }" },
             BadCall { "capture_resize", R"({})", "capture_resize takes { height }" },
             BadCall { "capture_resize", R"({"height":"120"})", "capture_resize takes { height }" },
             BadCall { "capture_resize", "[true]", "capture_resize takes { height }" },
             BadCall { "capture_draft_set", R"({"text":null})", "capture_draft_set takes { text }" },
             BadCall { "capture_draft_set", "42", "capture_draft_set takes { text }" },
         }) {
        auto reply = run(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
        // Every refusal has the same object form: code "invalid_args" and the command's usage text
        // as the message.
        EXPECT_EQ(reply.value, (Json { { "code", "invalid_args" }, { "message", c.usage } })) << c.args;
    }
    // No refused call may hide the panel, send an event or create the draft file.
    EXPECT_EQ(timeline(), std::vector<std::string> {});
    EXPECT_TRUE(panel().visible);
    EXPECT_FALSE(std::filesystem::exists(dir / "capture-text.txt"));
    // An unreadable payload is the shell's own refusal, a plain string.
    size_t id = send("capture_hide", RawBytes { 2 }, "capture");
    // Unlike run(), the main thread is not driven here, so this refusal has to arrive from the
    // task alone.
    app->wait_for_tasks();
    ASSERT_EQ(replies.answers_of(id).size(), 1u);
    // A plain string, not the {code, message} object the commands themselves answer with.
    EXPECT_TRUE(replies.answers_of(id)[0].value.is_string());
}

TEST_F(CaptureCommands, HideHidesThenTellsTheMainWindowThenShowsItAndOpensTheNote)
{
    struct Case {
        char const* args;
        std::vector<std::string> steps;
    };
    // Without "saved", only the panel is hidden, even with open:true, and unknown members are
    // ignored. With "saved", the main window is told first, and "open" then unminimizes, shows and
    // focuses it before capture-open. The array form [path, open] behaves like the object form.
    for (auto const& c : {
             Case { "{}", { "hide capture" } },
             Case { R"({"open":true})", { "hide capture" } },
             Case { R"({"saved":"Inbox/Buy oat milk.md","open":false,"extra":1})",
                 { "hide capture", R"(event workspace-changed main {"paths":["Inbox/Buy oat milk.md"]})" } },
             Case { R"({"saved":"Plan.md","open":true})",
                 { "hide capture", R"(event workspace-changed main {"paths":["Plan.md"]})", "unminimize main", "show main",
                     "focus main", R"(event capture-open main {"path":"Plan.md"})" } },
             Case { R"(["Plan.md",true])",
                 { "hide capture", R"(event workspace-changed main {"paths":["Plan.md"]})", "unminimize main", "show main",
                     "focus main", R"(event capture-open main {"path":"Plan.md"})" } },
         }) {
        // Each round shows the panel again and clears the timeline, so the steps belong to this
        // call alone.
        show_panel();
        auto reply = run("capture_hide", c.args);
        EXPECT_TRUE(reply.ok) << c.args;
        // A successful hide answers null.
        EXPECT_EQ(reply.value, Json()) << c.args;
        EXPECT_EQ(timeline(), c.steps) << c.args;
        EXPECT_FALSE(panel().visible) << c.args;
    }
}

TEST_F(CaptureCommands, HideAndShowAnswerWithoutAPanelAndStillTellTheMainWindow)
{
    // With no "capture" window, show and resize still answer ok but leave no step. The hide still
    // tells the main window about the saved path.
    fake.windows.windows.erase("capture");
    EXPECT_TRUE(run("capture_show", "").ok);
    EXPECT_TRUE(run("capture_resize", R"({"height":200})").ok);
    EXPECT_TRUE(run("capture_hide", R"({"saved":"Inbox/a.md"})").ok);
    EXPECT_EQ(timeline(), std::vector<std::string> { R"(event workspace-changed main {"paths":["Inbox/a.md"]})" });
}

TEST_F(CaptureCommands, ShowPlacesShowsAndTellsThePage)
{
    // The positional arguments are ignored. The last step is a capture-shown event to the panel's
    // page, with null as the payload.
    EXPECT_TRUE(run("capture_show", "[1,2]").ok);
    EXPECT_TRUE(panel().visible);
    EXPECT_EQ(timeline().back(), "event capture-shown capture null");
}

TEST_F(CaptureCommands, ResizeKeepsToTheLimitsAndIgnoresWhatIsNoHeight)
{
    struct Case {
        char const* height;
        int expected; // 0: nothing happens
    };
    for (auto const& c : {
             // 30 is raised to 64 and 1000 and 1e308 are lowered to 400. 120.4 rounds to 120 and
             // 120.5 to 121. -5 and 0 are ignored. 96.3 and 95.5 both round to 96, the height
             // already set, so nothing is done.
             Case { "30", 64 }, Case { "1000", 400 }, Case { "120.4", 120 }, Case { "120.5", 121 }, Case { "-5", 0 },
             Case { "0", 0 }, Case { "96.3", 0 }, Case { "95.5", 0 }, Case { "1e308", 400 }, Case { "64", 64 },
         }) {
        // Height and top edge are reset every round, so each case starts from a 96-tall panel at y
        // 300.
        panel().size.height = 96;
        panel().y = 300;
        timeline().clear();
        auto reply = run("capture_resize", fmt::format(R"({{"height":{}}})", c.height));
        EXPECT_TRUE(reply.ok) << c.height;
        if (c.expected == 0) {
            EXPECT_EQ(timeline(), std::vector<std::string> {}) << c.height;
            EXPECT_EQ(panel().size.height, 96) << c.height;
        } else {
            EXPECT_EQ(timeline(), std::vector<std::string> { fmt::format("set_height {} capture", c.expected) }) << c.height;
            EXPECT_EQ(panel().size.height, c.expected) << c.height;
            // Only the height changes: set_height keeps y at 300.
            EXPECT_EQ(panel().y, 300) << "the top edge stays";
        }
    }
    // capture_height rounds 95.5 up to 96 and lifts even -0.0 to the 64 floor. The command, as the
    // cases above show, does nothing at all for 0 or -5.
    EXPECT_EQ(capture_height(95.5), 96);
    EXPECT_EQ(capture_height(-0.0), 64);
}

TEST_F(CaptureCommands, TheDraftGoesThroughTheCommandsByteForByte)
{
    // With no file yet, the draft reads as an empty text.
    EXPECT_EQ(run("capture_draft_get", "").value, (Json { { "text", "" } }));
    EXPECT_TRUE(run("capture_draft_set", R"({"text":"a\r\nb"})").ok);
    EXPECT_EQ(draft_bytes(), "a\r\nb");
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // After the write, the directory holds only the notes folder and the draft, so no temporary
    // file is left beside it.
    EXPECT_EQ(names, (std::vector<std::string> { "Notes", "capture-text.txt" })) << "no temporary sibling";
    EXPECT_EQ(run("capture_draft_get", "{}").value, (Json { { "text", "a\r\nb" } }));
    // The positional array form is accepted, and non-ASCII text comes back unchanged.
    EXPECT_TRUE(run("capture_draft_set", R"(["半句话"])").ok);
    EXPECT_EQ(run("capture_draft_get", "").value, (Json { { "text", "半句话" } }));
    EXPECT_TRUE(run("capture_draft_set", R"({"text":""})").ok);
    // Setting an empty text deletes the file rather than writing an empty one, and doing it again
    // with no file still answers ok.
    EXPECT_FALSE(std::filesystem::exists(dir / "capture-text.txt"));
    EXPECT_TRUE(run("capture_draft_set", R"({"text":""})").ok);
}

TEST_F(CaptureCommands, ADraftThatCannotBeWrittenAnswersIoAndKeepsTheOldOne)
{
    EXPECT_TRUE(run("capture_draft_set", R"({"text":"old"})").ok);
    // A folder in the temporary file's place: no rename over a directory, whoever runs the test.
    std::filesystem::remove(dir / "capture-text.txt");
    std::filesystem::create_directory(dir / "capture-text.txt");
    // The file inside keeps the directory non-empty, so neither replacing it nor removing it can
    // succeed.
    std::ofstream(std::filesystem::path(dir / "capture-text.txt") / "keep") << "x";
    auto reply = run("capture_draft_set", R"({"text":"new"})");
    EXPECT_FALSE(reply.ok);
    // The failed write is an "io" error object, and the directory is left where it was.
    EXPECT_TRUE(is_error_object(reply.value, "io")) << reply.value;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "capture-text.txt"));
    // The directory is not read as a draft, so the text comes back empty.
    EXPECT_EQ(run("capture_draft_get", "").value, (Json { { "text", "" } }));
    auto removal = run("capture_draft_set", R"({"text":""})");
    // Clearing the draft cannot remove the non-empty directory, so it fails as "io" too.
    EXPECT_TRUE(is_error_object(removal.value, "io")) << removal.value;
}

TEST_F(CaptureCommands, PasteReadsTheClipboardOnTheMainThread)
{
    fake.clipboard_reader.text = "第一行\r\n second ✍️";
    // Line breaks and emoji pass through untouched.
    EXPECT_EQ(run("capture_paste_text", "").value, (Json { { "text", "第一行\r\n second ✍️" } }));
    // This thread is the one that drives fake.main, so an equal id shows the read ran on the main
    // thread.
    EXPECT_EQ(fake.clipboard_reader.asked_on, std::this_thread::get_id());

    fake.clipboard_reader.text.reset();
    // No text on the clipboard answers {"text": null}, not an error.
    EXPECT_EQ(run("capture_paste_text", "{}").value, (Json { { "text", nullptr } }));

    // The clipboard owner never answers and GTK drops the request: the channel closes.
    fake.clipboard_reader.hold = true;
    // Sent directly, because run() would wait for a reply that cannot come while the request is
    // held.
    size_t id = send("capture_paste_text", std::string(R"({"args":{}})"), "capture");
    while (fake.clipboard_reader.pending.empty()) {
        fake.main.run_pending();
        std::this_thread::yield();
    }
    // Dropping the held request closes the channel the task waits on, and the task answers "io"
    // with the channel's message.
    fake.clipboard_reader.pending.clear();
    app->wait_for_tasks();
    ASSERT_EQ(replies.answers_of(id).size(), 1u);
    EXPECT_EQ(replies.answers_of(id)[0].value, (Json { { "code", "io" }, { "message", "receiving on a closed channel" } }));

    // Once the main loop has ended, nothing can read the clipboard, and the call fails as "io".
    fake.main.end_loop();
    auto ended = run("capture_paste_text", "");
    EXPECT_TRUE(is_error_object(ended.value, "io")) << ended.value;
}

TEST_F(CaptureCommands, ResignedReachesThePageOnlyWhenTheShownPanelLostTheKeyboard)
{
    // The focus callback the first panel registered, called directly below to script focus events.
    auto const& on_focus = fake.windows.panels.at(0).on_focus;
    ASSERT_TRUE(on_focus);
    // Counts the resigned events on the timeline. show_panel clears the timeline, so the count
    // starts over after each show.
    auto resigned = [&] {
        return std::count(timeline().begin(), timeline().end(), "event capture-resigned capture null");
    };

    // The window manager grants the keyboard later; a loss on the way up is not the user leaving.
    fake.windows.focus_deferred = true;
    show_panel();
    // With the keyboard granted later, the panel stays marked as still showing after the show.
    EXPECT_TRUE(app->state().get<CapturePanelState>()->showing.load());
    on_focus(false);
    // Lets anything the focus handler posted reach the timeline before the events are counted.
    fake.main.run_pending();
    EXPECT_EQ(resigned(), 0);

    panel().active = true;
    // Gaining the keyboard ends the showing phase, so from here a loss counts.
    on_focus(true);
    EXPECT_FALSE(app->state().get<CapturePanelState>()->showing.load());
    panel().active = false;
    on_focus(false);
    fake.main.run_pending();
    // The panel was shown, had the keyboard and is no longer active, so exactly one resigned event
    // is sent.
    EXPECT_EQ(resigned(), 1);

    // Still the keyboard's owner when the loss is reported: nothing.
    panel().active = true;
    on_focus(false);
    fake.main.run_pending();
    EXPECT_EQ(resigned(), 1);

    // Hidden first (capture_hide, Escape): the loss that follows is not sent.
    hide_capture(*app);
    on_focus(false);
    fake.main.run_pending();
    EXPECT_EQ(resigned(), 1);

    // A show that gets the keyboard at once clears the flag itself.
    fake.windows.focus_deferred = false;
    show_panel();
    // With focus granted at once, the show itself leaves the flag cleared.
    EXPECT_FALSE(app->state().get<CapturePanelState>()->showing.load());
    panel().active = false;
    on_focus(false);
    fake.main.run_pending();
    // The timeline was cleared by show_panel, so this single event is the new loss, sent because
    // the flag was already clear.
    EXPECT_EQ(resigned(), 1);
}

}
}
