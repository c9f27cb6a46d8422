// The command handler through the fake platform, with the real dispatcher
// and a temp workspace.

#include <atomic>
#include <future>
#include <latch>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "app/gtk/titlebar_setting.hpp"
#include "app/lifecycle.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

class Handler : public HostFixture { };

// A dispatcher that counts what reaches it, then does the real work.
DispatchFn counting(std::atomic<int>& calls)
{
    return [&calls](Workspace& ws, std::string_view operation, Json args) {
        ++calls;
        return qm::dispatch(ws, operation, std::move(args));
    };
}

TEST_F(Handler, NamesMatchExactlyOrAreRefusedAsPlainStrings)
{
    std::atomic<int> dispatched = 0;
    make_app(counting(dispatched));
    for (std::string name : { "Workspace_info", "workspace_info ", "workspace-info", "", "workspace_info_and_more_", "x" }) {
        auto reply = call(name, std::string(R"({"args":{}})"));
        EXPECT_FALSE(reply.ok) << name;
        ASSERT_TRUE(reply.value.is_string()) << name;
        EXPECT_THAT(reply.value.get<std::string>(), HasSubstr("not found")) << name;
    }
    EXPECT_EQ(dispatched, 0);
    EXPECT_TRUE(call("workspace_info", std::string(R"({"args":{}})")).ok);
    EXPECT_EQ(dispatched, 1);
}

TEST_F(Handler, ArgumentConventions)
{
    std::atomic<int> dispatched = 0;
    make_app(counting(dispatched));
    struct Case {
        char const* name;
        Payload payload;
        enum { Runs, Refused } outcome;
        char const* code; // for Runs: the answer's code, or "" for success
    };
    Case const cases[] = {
        // A missing, null or non-object `args` reaches the operation as null, which noteRead refuses.
        { "note_read", std::string("{}"), Case::Runs, "invalid_args" },
        { "note_read", std::string(R"({"args":null})"), Case::Runs, "invalid_args" },
        { "note_read", std::string("[1,2]"), Case::Runs, "invalid_args" },
        { "note_read", std::string("\"text\""), Case::Runs, "invalid_args" },
        { "workspace_info", std::string(R"({"args":{},"extra":1})"), Case::Runs, "" },
        // The shell's own refusals: nothing runs.
        { "workspace_info", RawBytes { 3 }, Case::Refused, nullptr },
        { "note_read", std::string("{\"args\":{\"path\":\"\xff.md\"}}"), Case::Refused, nullptr },
        { "note_read", std::string(R"({"args":{"path":"\ud800.md"}})"), Case::Refused, nullptr },
        { "note_read", std::string(R"({"args":)"), Case::Refused, nullptr },
        { "open_link", std::string(R"({"args":{"url":"https://example.com"}})"), Case::Refused, nullptr },
        { "open_link", std::string(R"({"url":7})"), Case::Refused, nullptr },
        { "open_link", RawBytes { 1 }, Case::Refused, nullptr },
    };
    for (auto const& c : cases) {
        int before = dispatched;
        auto reply = call(c.name, c.payload);
        auto label = ::testing::PrintToString(c.name) + " " + (std::holds_alternative<std::string>(c.payload) ? std::get<std::string>(c.payload) : "raw");
        if (c.outcome == Case::Refused) {
            EXPECT_FALSE(reply.ok) << label;
            EXPECT_TRUE(reply.value.is_string()) << label << reply.value;
            EXPECT_EQ(dispatched, before) << label;
            continue;
        }
        EXPECT_EQ(dispatched, before + 1) << label;
        if (*c.code == 0)
            EXPECT_TRUE(reply.ok) << label << reply.value;
        else
            EXPECT_TRUE(is_error_object(reply.value, c.code)) << label << reply.value;
    }
    // The commands that read nothing take any payload.
    EXPECT_TRUE(call("app_quit", RawBytes { 2 }).ok);
}

TEST_F(Handler, TheWorkspaceCommandsForwardExactlyTheLibrarysOperations)
{
    std::set<std::string_view> names;
    for (auto const& entry : command_table())
        names.insert(entry.name);
    EXPECT_EQ(names.size(), 57u);
    std::set<std::string_view> forwarded;
    for (auto const& table : feature_commands()) {
        if (table.feature != "workspace")
            continue;
        for (auto const& entry : table.commands)
            forwarded.insert(entry.method);
    }
    auto operations = qm::operation_names();
    EXPECT_EQ(forwarded, std::set<std::string_view>(operations.begin(), operations.end()));
}

TEST_F(Handler, MissingStateIsAPlainRefusalNamingItAndTheCommand)
{
    make_app({}, Wiring::NoWorkspace);
    auto reply = call("note_read", std::string(R"({"args":{"path":"a.md"}})"));
    ASSERT_TRUE(reply.value.is_string());
    EXPECT_THAT(reply.value.get<std::string>(), HasSubstr("`ws`"));
    EXPECT_THAT(reply.value.get<std::string>(), HasSubstr("note_read"));
}

// Each feature's commands refuse in the same words: unreadable arguments and
// a state setup has not registered as plain strings, what the command's own
// decoder refuses in the command's error form.
TEST_F(Handler, EveryFeatureRefusesInTheSameWords)
{
    make_app({}, Wiring::Nothing);
    auto raw = [](std::string_view command) {
        return Json(fmt::format("invalid args `args` for command `{}`: raw bytes where a JSON object was expected", command));
    };
    auto missing = [](std::string_view field, std::string_view command) {
        return Json(fmt::format("state not managed for field `{}` on command `{}`", field, command));
    };
    struct Case {
        char const* command;
        Payload payload;
        Json answer;
    };
    Case const cases[] = {
        { "capture_hide", RawBytes { 1 }, raw("capture_hide") },
        { "capture_resize", std::string(R"({"args":{"height":"tall"}})"),
            { { "code", "invalid_args" }, { "message", "capture_resize takes { height }" } } },
        { "capture_draft_set", std::string(R"({"args":{}})"),
            { { "code", "invalid_args" }, { "message", "capture_draft_set takes { text }" } } },
        { "export_pdf", RawBytes { 1 }, raw("export_pdf") },
        { "export_pdf", std::string(R"({"args":{"html":"<p>","dest":"/tmp/a.pdf"}})"), missing("exports", "export_pdf") },
        { "export_all", std::string("{}"), missing("exports", "export_all") },
        { "export_job", std::string("{}"), Json("invalid args `args` for command `export_job`: a member `args` is required") },
        { "export_report", std::string(R"({"args":{}})"), missing("exports", "export_report") },
        { "support_open", std::string("{}"), missing("state", "support_open") },
        { "update_status", std::string("{}"), missing("state", "update_status") },
        { "update_install", std::string(R"({"args":)"),
            Json("invalid args `args` for command `update_install`: the payload is not readable JSON") },
        // Without the updater's state there is no bundle to start again: the command's own answer.
        { "app_relaunch", RawBytes { 1 }, { { "code", "not_found" }, { "message", "not running from an app bundle" } } },
    };
    for (auto const& c : cases) {
        auto reply = call(c.command, c.payload);
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(reply.value, c.answer) << c.command;
    }
    EXPECT_TRUE(fake.process.exit_requests.empty());
}

TEST_F(Handler, PagesOffTheAppOriginAreRefused)
{
    std::atomic<int> dispatched = 0;
    make_app(counting(dispatched));
    for (std::string uri : { "https://example.com/", "qmapp://evil/", "qmimg://localhost/", "" }) {
        auto call = fake::make_call("workspace_info", std::string(R"({"args":{}})"), replies.resolver(next_call), "main");
        call.page_uri = uri;
        route_call(*app, std::move(call));
        auto answers = replies.answers_of(next_call++);
        ASSERT_EQ(answers.size(), 1u) << uri;
        EXPECT_TRUE(answers[0].value.is_string()) << uri;
    }
    app->wait_for_tasks();
    EXPECT_EQ(dispatched, 0);
}

// The listing goes to the page as the library writes it, never as a tree of
// values; the answer is the one the dispatcher's value gives, with either dispatcher.
TEST_F(Handler, TheListingIsAnsweredAsTheLibraryWritesIt)
{
    std::atomic<int> dispatched = 0;
    for (bool own : { true, false }) {
        make_app(own ? DispatchFn {} : counting(dispatched));
        std::filesystem::path notes = dir / "Notes";
        std::filesystem::create_directories(notes / "Sub");
        qm::test::write_file((notes / "a.md").string(), "# Café\n\nfirst line\n");
        qm::test::write_file((notes / "Sub" / "b.md").string(), "no heading \xff here\n");
        Workspace workspace;
        workspace.root = notes;
        workspace.settings_path = dir / "settings.json";
        auto expected = qm::dispatch(workspace, "treeList", Json::object());
        ASSERT_TRUE(expected);
        auto reply = call("tree_list", std::string(R"({"args":{}})"));
        EXPECT_TRUE(reply.ok) << own;
        EXPECT_EQ(reply.value, *expected) << own;
        EXPECT_EQ(reply.value["notes"].size(), 2u) << own;
        auto refused = call("tree_list", std::string(R"({"args":{"deep":true}})"));
        EXPECT_FALSE(refused.ok) << own;
        EXPECT_EQ(refused.value.value("code", ""), "invalid_args") << refused.value;
        app->wait_for_tasks();
        app.reset();
    }
    EXPECT_EQ(dispatched, 2);
}

// The whole listing as the main page takes it, in pieces: joined, they are the
// one reply's answer. They are one listing: a note written between two pieces
// is in none of them (the next listing has it). A listing is let go after its
// last piece, and the oldest once three more are held: its reader then gets
// null, never a piece of another listing.
TEST_F(Handler, TheListingInPiecesJoinsIntoTheWholeReply)
{
    make_app();
    std::filesystem::path notes = dir / "Notes";
    std::filesystem::create_directories(notes / "Café");
    // Rows of some 800 bytes: more than one piece of a few MB.
    std::string const long_name(200, 'n');
    for (int i = 0; i < 3200; ++i)
        qm::test::write_file((notes / (i % 2 ? "Café" : "") / fmt::format("{}{:04}.md", long_name, i)).string(), "# Ünïcode\n\nline\n");
    auto pieces = [&](Json const& args) { return call("tree_list", Json { { "args", args } }.dump()); };
    auto whole = call("tree_list", std::string(R"({"args":{}})"));
    ASSERT_TRUE(whole.ok);

    // The pieces of the listing that `first` begins, joined; `between` runs after the first piece.
    auto join = [&](Reply const& first, std::function<void()> const& between = {}) {
        EXPECT_TRUE(first.ok && first.value["next"].is_number_unsigned()) << "more than one piece";
        Json joined { { "folders", first.value["folders"] }, { "notes", first.value["notes"] } };
        if (between)
            between();
        uint64_t const id = first.value["listing"];
        for (Json next = first.value["next"]; !next.is_null();) {
            auto piece = pieces({ { "part", "pieces" }, { "listing", id }, { "from", next } });
            if (!piece.ok || !piece.value.is_object()) {
                ADD_FAILURE() << piece.value;
                break;
            }
            EXPECT_EQ(piece.value["listing"], id);
            EXPECT_FALSE(piece.value.contains("folders"));
            for (auto& row : piece.value["notes"])
                joined["notes"].push_back(std::move(row));
            next = piece.value["next"];
        }
        auto gone = pieces({ { "part", "pieces" }, { "listing", id }, { "from", 0 } });
        EXPECT_TRUE(gone.ok && gone.value.is_null()) << "let go after its last piece";
        return joined;
    };
    auto joined = join(pieces({ { "part", "pieces" } }),
        [&] { qm::test::write_file((notes / "written meanwhile.md").string(), "new\n"); });
    EXPECT_EQ(joined, whole.value);
    EXPECT_EQ(joined["notes"].size(), 3200u);
    auto next = join(pieces({ { "part", "pieces" } }));
    ASSERT_EQ(next["notes"].size(), 3201u);
    EXPECT_EQ(next["notes"][3200]["path"], "written meanwhile.md");

    // Four held; the oldest is let go, the others still answer.
    std::vector<uint64_t> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(pieces({ { "part", "pieces" } }).value["listing"].get<uint64_t>());
    EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()).size(), 4u);
    EXPECT_TRUE(pieces({ { "part", "pieces" }, { "listing", ids[0] }, { "from", 1 } }).value.is_null());
    for (size_t i = 1; i < ids.size(); ++i) {
        auto piece = pieces({ { "part", "pieces" }, { "listing", ids[i] }, { "from", 1 } });
        ASSERT_TRUE(piece.ok && piece.value.is_object()) << i;
        EXPECT_EQ(piece.value["notes"][0], next["notes"][1]) << i;
    }

    for (auto const* args : { R"({"part":"pieces","listing":1})", R"({"part":"pieces","listing":-1,"from":0})",
             R"({"part":"pieces","listing":1,"from":"0"})", R"({"part":"pieces","from":0,"listing":1,"x":1})" }) {
        auto refused = call("tree_list", fmt::format(R"({{"args":{}}})", args));
        EXPECT_FALSE(refused.ok) << args;
        EXPECT_EQ(refused.value.value("code", ""), "invalid_args") << args;
    }
}

TEST_F(Handler, ConcurrentSavesAreEachAnsweredOnceAndStartOneWatcher)
{
    make_app();
    constexpr size_t k_calls = 40;
    for (size_t i = 0; i < k_calls; ++i) {
        Json payload { { "args", { { "path", fmt::format("n{}.md", i % 5) }, { "content", fmt::format("text {}", i) }, { "expectedStamp", "0000000000000000" } } } };
        send("note_save", payload.dump());
    }
    ASSERT_TRUE(replies.wait_for(k_calls));
    app->wait_for_tasks();
    EXPECT_EQ(replies.total(), k_calls);
    for (size_t id = 1; id <= k_calls; ++id) {
        auto answers = replies.answers_of(id);
        ASSERT_EQ(answers.size(), 1u) << id;
        // Whatever the library makes of it: a SaveResult or an error object, never a bare string.
        if (answers[0].ok)
            EXPECT_TRUE(answers[0].value.contains("status")) << answers[0].value;
        else
            EXPECT_TRUE(answers[0].value.is_object() && answers[0].value.size() == 2) << answers[0].value;
    }
    EXPECT_EQ(fake.tree_watch.starts(), 1u);
}

TEST_F(Handler, TheWatcherStartsOnceTheWorkspaceFolderExists)
{
    make_app();
    std::filesystem::remove_all(workspace_root());
    std::string const read = R"({"args":{"path":"a.md"}})";
    call("note_read", read);
    EXPECT_EQ(fake.tree_watch.starts(), 0u); // no folder: nothing tried, nothing said

    std::filesystem::create_directories(workspace_root());
    fake.tree_watch.failure = "inotify: Too many open files (os error 24)";
    call("note_read", read);
    call("note_read", read);
    EXPECT_EQ(fake.tree_watch.starts(), 2u); // a failed start is tried again

    fake.tree_watch.failure.reset();
    call("note_read", read);
    call("note_read", read);
    EXPECT_EQ(fake.tree_watch.starts(), 3u); // once running, never again
}

TEST_F(Handler, QuitAsksForExitZeroWithoutWaitingForTasks)
{
    std::latch release(1);
    std::atomic<bool> holding = false;
    make_app([&](Workspace& ws, std::string_view operation, Json args) {
        holding = true;
        release.wait();
        return qm::dispatch(ws, operation, std::move(args));
    });
    size_t slow = send("workspace_info", std::string(R"({"args":{}})"));
    while (!holding)
        std::this_thread::yield();
    size_t quit = send("app_quit", std::string("{}"));
    // Answered inside the handler, while the task still holds the lock.
    auto answers = replies.answers_of(quit);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].value, Json());
    EXPECT_EQ(fake.process.exit_requests, std::vector<int> { 0 });
    EXPECT_TRUE(replies.answers_of(slow).empty());
    release.count_down();
    app->wait_for_tasks();

    // With the event loop gone the process ends at once, still with 0.
    fake.process.loop_gone = true;
    EXPECT_TRUE(call("app_quit", std::string("{}")).ok);
    EXPECT_EQ(fake.process.immediate_exits, std::vector<int> { 0 });
}

TEST(TitlebarChoice, GtkSettingMapsToAnAction)
{
    using A = TitlebarAction;
    struct Case {
        std::optional<std::string_view> gtk;
        A expected;
    } const cases[] = {
        { "none", A::None },
        { "minimize", A::Minimize },
        { "toggle-maximize", A::Zoom },
        { "toggle-maximize-horizontally", A::Zoom },
        { "toggle-maximize-vertically", A::Zoom },
        { "lower", A::None },
        { "menu", A::None },
        { "Minimize", A::None }, // exact case only
        { std::nullopt, A::Zoom },
    };
    for (auto const& c : cases)
        EXPECT_EQ(gtk::titlebar_action_from_gtk(c.gtk), c.expected) << c.gtk.value_or("<unset>");
}

TEST_F(Handler, TitlebarDoubleClickActsOnTheCallingWindow)
{
    make_app();
    auto& windows = fake.windows;
    windows.windows["capture"] = {};
    fake.preferences.action = TitlebarAction::Zoom;
    EXPECT_TRUE(call("titlebar_double_click", std::string("{}")).ok);
    EXPECT_TRUE(windows.windows["main"].maximized);
    EXPECT_TRUE(call("titlebar_double_click", std::string("{}")).ok);
    EXPECT_FALSE(windows.windows["main"].maximized);

    fake.preferences.action = TitlebarAction::None;
    windows.operations.clear();
    EXPECT_TRUE(call("titlebar_double_click", std::string("{}")).ok);
    EXPECT_TRUE(windows.operations.empty());

    fake.preferences.action = TitlebarAction::Minimize;
    EXPECT_TRUE(call("titlebar_double_click", std::string("{}"), "capture").ok);
    EXPECT_EQ(windows.operations, std::vector<std::string> { "minimize capture" });

    // An unanswered question counts as "not maximised".
    fake.preferences.action = TitlebarAction::Zoom;
    windows.question_fails = true;
    windows.operations.clear();
    EXPECT_TRUE(call("titlebar_double_click", std::string("{}")).ok);
    EXPECT_EQ(windows.operations, std::vector<std::string> { "maximize main" });
    windows.question_fails = false;

    // The window's failure and a view that is not alone in its window are plain strings.
    windows.failure = "the window is gone";
    auto failed = call("titlebar_double_click", std::string("{}"));
    EXPECT_EQ(failed.value, Json("the window is gone"));
    windows.failure.reset();
    windows.operations.clear();
    auto shared = fake::make_call("titlebar_double_click", std::string("{}"), replies.resolver(next_call), "main");
    shared.alone_in_window = false;
    route_call(*app, std::move(shared));
    auto answers = replies.answers_of(next_call++);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].value.is_string());
    EXPECT_TRUE(windows.operations.empty());
}

TEST_F(Handler, AThrowUnderTheLockPoisonsItForGood)
{
    std::atomic<bool> armed = true;
    make_app([&](Workspace& ws, std::string_view operation, Json args) -> Result<Json> {
        if (armed.exchange(false))
            throw std::runtime_error("injected fault");
        return qm::dispatch(ws, operation, std::move(args));
    });
    auto faulted = call("note_read", std::string(R"({"args":{"path":"a.md"}})"));
    EXPECT_FALSE(faulted.ok);
    EXPECT_TRUE(faulted.value.is_string());
    EXPECT_THAT(faulted.value.get<std::string>(), HasSubstr("injected fault"));

    Json const poisoned { { "code", "internal" }, { "message", "workspace lock poisoned" } };
    EXPECT_EQ(call("note_read", std::string(R"({"args":{"path":"a.md"}})")).value, poisoned);
    EXPECT_EQ(call("settings_get", std::string(R"({"args":{}})")).value, poisoned);
    EXPECT_EQ(fake.tree_watch.starts(), 0u);
}

TEST(Resolver, AnswersOnceAndRejectsWhenDroppedUnanswered)
{
    fake::ReplyLog log;
    {
        auto resolver = log.resolver(1);
        resolver.resolve("{\"a\":1}");
        resolver.reject_plain("too late"); // a second answer goes nowhere
    }
    {
        auto dropped = log.resolver(2);
        auto moved = std::move(dropped); // only the last holder answers
    }
    ASSERT_EQ(log.answers_of(1).size(), 1u);
    EXPECT_TRUE(log.answers_of(1)[0].ok);
    auto answers = log.answers_of(2);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_TRUE(answers[0].value.is_string());
}

TEST_F(Handler, TheMainThreadNeverTakesTheWorkspaceLock)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the check is an assertion, off in this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the task pools run threads
    make_app();
    // The fixture's thread is the fake main thread.
    EXPECT_DEATH((void)lock_ws(*app->state().ws.get()), "main thread");
#endif
}

TEST_F(Handler, TheShellsBuiltinsFollowTheWindowsCapability)
{
    make_app();
    std::string const listen = R"({"event":"settings-changed","target":null})";
    EXPECT_TRUE(builtin("event:listen", listen, "main").ok);
    EXPECT_TRUE(builtin("event:listen", listen, "capture").ok);
    // Export pages hold no capability; the capture page may not hide windows.
    auto exported = builtin("event:listen", listen, "export-1");
    EXPECT_FALSE(exported.ok);
    EXPECT_TRUE(exported.value.is_string());
    auto hide = builtin("window:hide", "{}", "capture");
    EXPECT_FALSE(hide.ok);
    EXPECT_THAT(hide.value.get<std::string>(), HasSubstr("not allowed"));
    // A listener's name is checked like an emitted one.
    EXPECT_FALSE(builtin("event:listen", R"({"event":"bad name"})", "main").ok);
}

// The page hides the main window after flushing a close request's saves; by
// then the person may have opened it again, and it stays open.
TEST_F(Handler, AHideForAnEarlierCloseLeavesTheReopenedMainWindowShown)
{
    make_app();
    auto& main = fake.windows.windows["main"];
    EXPECT_EQ(on_run_event(*app, { RunEvent::Kind::CloseRequested, std::nullopt, "main" }), RunAnswer::Prevent);
    EXPECT_FALSE(main.visible);
    EXPECT_TRUE(builtin("window:hide", "{}").ok); // the page's own, in time
    EXPECT_FALSE(main.visible);

    EXPECT_EQ(on_run_event(*app, { RunEvent::Kind::CloseRequested, std::nullopt, "main" }), RunAnswer::Prevent);
    EXPECT_EQ(on_run_event(*app, { RunEvent::Kind::Reopen, std::nullopt, "" }), RunAnswer::Proceed);
    fake.main.run_pending();
    ASSERT_TRUE(main.visible);
    EXPECT_TRUE(builtin("window:hide", "{}").ok); // late: the window was opened again
    EXPECT_TRUE(main.visible);

    // The next close is hidden by the page again.
    EXPECT_EQ(on_run_event(*app, { RunEvent::Kind::CloseRequested, std::nullopt, "main" }), RunAnswer::Prevent);
    main.visible = true; // as if the host had not hidden it yet
    EXPECT_TRUE(builtin("window:hide", "{}").ok);
    EXPECT_FALSE(main.visible);
}

TEST_F(Handler, TheShellsWindowCommandsActOnTheCallingWindow)
{
    make_app();
    fake.windows.windows["capture"] = {};
    EXPECT_EQ(builtin("app:version", "{}").value, Json("0.7.0"));
    EXPECT_TRUE(builtin("window:hide", "{}").ok);
    EXPECT_FALSE(fake.windows.windows["main"].visible);
    EXPECT_EQ(builtin("window:is_visible", "{}").value, Json(false));
    EXPECT_TRUE(builtin("window:toggle_maximize", "{}").ok);
    EXPECT_TRUE(fake.windows.windows["main"].maximized);

    EXPECT_TRUE(builtin("window:set_theme", R"({"theme":"dark"})", "capture").ok);
    EXPECT_EQ(fake.windows.chosen_theme, Theme::Dark);
    EXPECT_EQ(builtin("window:theme", "{}", "capture").value, Json("dark"));
    EXPECT_TRUE(builtin("window:set_theme", R"({"theme":null})", "capture").ok);
    EXPECT_FALSE(fake.windows.chosen_theme);
    EXPECT_TRUE(builtin("window:set_theme", R"({"theme":"sepia"})", "capture").value.is_string());

    // An event from a page reaches the others through the host.
    EXPECT_TRUE(builtin("event:emit_to", R"({"target":"main","event":"capture-note","payload":{"n":1}})", "capture").ok);
    fake.main.run_pending();
    auto sent = fake.views.events_named("capture-note");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, EventTarget::to("main"));
    EXPECT_EQ(sent[0].payload, (Json { { "n", 1 } }));

    // Granted but not part of this shell, and a failing window, are plain strings.
    EXPECT_TRUE(builtin("menu:popup", "{}").value.is_string());
    fake.windows.failure = "the window is gone";
    EXPECT_EQ(builtin("window:hide", "{}").value, Json("the window is gone"));
}
}
}
