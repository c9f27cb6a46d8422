// Desktop integration through the fake platform: the family support record,
// the login item's autostart entry, which links open, revealing files, the
// status-bar menu and the clipboard copy.

#include <cerrno>
#include <filesystem>
#include <future>
#include <thread>

#include <glib.h>
#include <gmock/gmock.h>

#include "app/desktop/clipboard_html.hpp"
#include "app/desktop/state.hpp"
#include "app/desktop/family_state.hpp"
#include "app/desktop/links.hpp"
#include "app/desktop/login_item.hpp"
#include "app/desktop/notices.hpp"
#include "app/desktop/support.hpp"
#include "app/desktop/tray.hpp"
#include "app/capture/state.hpp"
#include "app/platform/linux/autostart.hpp"
#include "app/platform/linux/real_paths.hpp"
#include "app/reveal.hpp"
#include "app/topics.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

namespace stdfs = std::filesystem;

// Day numbers counted from 1970-01-01 as day 0. The checks below pin each of these three to its
// date.
constexpr int64_t k_2024_01_01 = 19723;
constexpr int64_t k_0000_01_01 = -719528;
constexpr int64_t k_9999_12_31 = 2932896;

// ---------------------------------------------------------------- calendar

TEST(FamilyCalendar, DaysAndDatesConvertBothWaysAndOnlyRealDatesRead)
{
    EXPECT_EQ(date_of_day(0), "1970-01-01");
    // Days before 1970 are negative.
    EXPECT_EQ(date_of_day(-1), "1969-12-31");
    EXPECT_EQ(date_of_day(k_2024_01_01), "2024-01-01");
    EXPECT_EQ(date_of_day(11016), "2000-02-29");
    // Every four-digit year, leap days and century rules included.
    for (int64_t day = k_0000_01_01; day <= k_9999_12_31; day += 97)
        ASSERT_EQ(day_of_date(date_of_day(day)), day) << day;
    EXPECT_EQ(date_of_day(k_0000_01_01), "0000-01-01");
    EXPECT_EQ(date_of_day(k_9999_12_31), "9999-12-31");

    EXPECT_EQ(day_of_date("2024-01-01"), k_2024_01_01);
    // 2024-02-29 is 31 + 28 = 59 days after 2024-01-01.
    EXPECT_EQ(day_of_date("2024-02-29"), k_2024_01_01 + 59);
    // 2100 has no February 29, so March 1 is the day after February 28.
    EXPECT_EQ(day_of_date("2100-03-01"), day_of_date("2100-02-28").value() + 1);
    // Days that do not exist, months or days outside their range, fields of the wrong width, a
    // sign, other separators, an extra digit and trailing letters are all refused.
    for (auto text : { "2023-02-29", "2024-02-30", "2024-04-31", "2024-13-01", "2024-00-10", "2024-01-00", "2024-1-01",
             "2024-01-1a", "+024-01-01", "2024/01/01", "2024-01-011", "" })
        EXPECT_FALSE(day_of_date(text)) << text;
}

// ---------------------------------------------------------------- family file

struct FamilyCase {
    char const* name;
    // No value means no file exists before the call.
    std::optional<std::string> stored; // none: no file
    // Whether a firstSeen should be recorded on this call.
    bool record;
    int64_t today;
    bool dismiss;
    // No value means the file must not be written at all.
    std::optional<Json> written; // none: the file is left as it was
    // The state record_family_state is expected to return.
    FamilyState state;
};

TEST(FamilyFile, AWriteSetsOnlyWhatChangedAndKeepsEveryOtherMember)
{
    // A firstSeen in the future or on an impossible date is replaced with today. A dismissal
    // leaves an unreadable firstSeen in place. A supportDismissed that is not the boolean true is
    // kept as it is. Damaged JSON, an array or bytes that are not UTF-8 all read as an empty
    // object, so their other members are dropped.
    std::vector<FamilyCase> const cases = {
        { "first start", std::nullopt, true, k_2024_01_01, false, Json { { "firstSeen", "2024-01-01" } }, { k_2024_01_01, false } },
        { "a later day changes nothing", R"({"firstSeen": "2024-01-01"})", true, k_2024_01_01 + 80, false, std::nullopt,
            { k_2024_01_01, false } },
        { "a date in the future moves to today", R"({"firstSeen": "2024-03-01", "x": 1})", true, k_2024_01_01, false,
            Json { { "firstSeen", "2024-01-01" }, { "x", 1 } }, { k_2024_01_01, false } },
        { "an impossible date is replaced, the rest kept", R"({"firstSeen": "2024-02-30", "otherApp": {"x": [1]}})", true,
            k_2024_01_01, false, Json { { "firstSeen", "2024-01-01" }, { "otherApp", { { "x", { 1 } } } } }, { k_2024_01_01, false } },
        { "a dismissal keeps a firstSeen it cannot read", R"({"firstSeen": 5, "n": null})", false, k_2024_01_01, true,
            Json { { "firstSeen", 5 }, { "n", nullptr }, { "supportDismissed", true } }, { std::nullopt, true } },
        { "a new firstSeen keeps a supportDismissed that is not true", R"({"firstSeen": "2024-03-01", "supportDismissed": "true"})",
            true, k_2024_01_01, false, Json { { "firstSeen", "2024-01-01" }, { "supportDismissed", "true" } }, { k_2024_01_01, false } },
        { "dismissing beside a valid date", R"({"firstSeen": "2024-01-01"})", false, 0, true,
            Json { { "firstSeen", "2024-01-01" }, { "supportDismissed", true } }, { k_2024_01_01, true } },
        { "dismissed already: nothing to write", R"({"supportDismissed": true})", false, 0, true, std::nullopt, { std::nullopt, true } },
        { "no record and no dismissal writes nothing", R"({"supportDismissed": false})", false, 0, false, std::nullopt,
            { std::nullopt, false } },
        { "damaged text reads as empty", "{not json", false, 0, true, Json { { "supportDismissed", true } }, { std::nullopt, true } },
        { "an array reads as empty", "[1, 2]", true, k_2024_01_01, false, Json { { "firstSeen", "2024-01-01" } }, { k_2024_01_01, false } },
        { "bytes that are not UTF-8 read as empty", "{\"firstSeen\": \"2024-01-01\", \"n\": \"\xff\"}", true, k_2024_01_01 + 1, false,
            Json { { "firstSeen", "2024-01-02" } }, { k_2024_01_01 + 1, false } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for every case, so no file carries over between them.
        qm::test::TempDir dir;
        auto folder = dir / "share/app.keld.family";
        auto file = folder + "/state.json";
        if (c.stored) {
            qm::test::write_file(file, *c.stored);
            // Setting the modification time to the clock's zero point lets a later equal check
            // prove the file was not rewritten.
            stdfs::last_write_time(file, stdfs::file_time_type {});
        }
        auto recorded = record_family_state(folder, c.record, c.today, c.dismiss);
        ASSERT_TRUE(recorded) << recorded.error().message;
        EXPECT_EQ(*recorded, c.state);
        if (!c.written) {
            // With nothing to write, a stored file keeps its time and an absent one is not
            // created, not even its folder.
            if (c.stored)
                EXPECT_EQ(stdfs::last_write_time(file), stdfs::file_time_type {});
            else
                EXPECT_FALSE(stdfs::exists(folder));
            continue;
        }
        auto text = qm::test::read_file(file);
        EXPECT_EQ(Json::parse(text), *c.written);
        // The exact bytes: a two-space indented dump followed by one newline.
        EXPECT_EQ(text, c.written->dump(2) + "\n");
        EXPECT_EQ(read_family_state(folder), c.state);
        // Nothing but the file itself is left in the folder.
        EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()), 1);
    }
}

TEST(FamilyFile, AFailedWriteIsAnIoErrorAndLeavesNoTemporaryFile)
{
    qm::test::TempDir dir;
    auto folder = dir / "family";
    // A folder where the file belongs: the rename over it fails.
    qm::test::write_file(folder + "/state.json/keep", "x");
    auto recorded = record_family_state(folder, true, k_2024_01_01, true);
    ASSERT_FALSE(recorded);
    EXPECT_EQ(recorded.error().code, "io");
    EXPECT_EQ(qm::test::read_file(folder + "/state.json/keep"), "x");
    // The folder still holds only that directory, so the failed write removed its temporary file.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()), 1);
}

// ---------------------------------------------------------------- support commands

class Support : public ::testing::Test {
protected:
    SupportState configured()
    {
        // The support URL and the family folder, with link opening routed through the fake links
        // so nothing outside is launched.
        SupportState state;
        state.config = SupportConfig { "https://keld.example/support", folder };
        state.open_url = [this](std::string const& url) { return open_url(links, url); };
        return state;
    }

    qm::test::TempDir dir;
    // The family folder sits under the test's own home directory.
    std::string folder = dir / "home/.local/share/app.keld.family";
    fake::FakeLinks links;
};

TEST_F(Support, TheNoticeIsDueFromTheFourteenthDayUntilDismissed)
{
    struct Case {
        char const* stored;
        int64_t today;
        bool due;
    };
    // Due from day 14 after firstSeen onward, so +13 is not due and +14 is. Only the boolean true
    // counts as dismissed, so the string "true" leaves it due. A future date, a malformed date or
    // an empty file is never due.
    Case const cases[] = {
        { R"({"firstSeen": "2024-01-01"})", k_2024_01_01 + 13, false },
        { R"({"firstSeen": "2024-01-01"})", k_2024_01_01 + 14, true },
        { R"({"firstSeen": "2024-01-01"})", k_2024_01_01 + 4000, true },
        { R"({"firstSeen": "2024-01-01", "supportDismissed": true})", k_2024_01_01 + 14, false },
        { R"({"firstSeen": "2024-01-01", "supportDismissed": "true"})", k_2024_01_01 + 14, true },
        { R"({"firstSeen": "2024-03-01"})", k_2024_01_01 + 14, false },
        { R"({"firstSeen": "2024-1-01"})", k_2024_01_01 + 400, false },
        { "", k_2024_01_01 + 400, false },
    };
    auto support = configured();
    for (auto const& c : cases) {
        // Each case replaces the whole file before the status is read.
        qm::test::write_file(folder + "/state.json", c.stored);
        EXPECT_EQ(support_status(support, c.today), (Json { { "configured", true }, { "due", c.due } })) << c.stored << " " << c.today;
    }
}

TEST_F(Support, DismissingRecordsItOnceAndAnswersTheFreshStatus)
{
    auto support = configured();
    qm::test::write_file(folder + "/state.json", R"({"firstSeen": "2024-01-01", "otherApp": 3})");
    auto dismissed = support_dismiss(support, k_2024_01_01 + 20);
    ASSERT_TRUE(dismissed);
    // Dismissing answers the status as read again afterwards, so due is now false.
    EXPECT_EQ(*dismissed, (Json { { "configured", true }, { "due", false } }));
    // supportDismissed is added and the other members, including another app's, are kept.
    EXPECT_EQ(Json::parse(qm::test::read_file(folder + "/state.json")),
        (Json { { "firstSeen", "2024-01-01" }, { "otherApp", 3 }, { "supportDismissed", true } }));

    stdfs::last_write_time(folder + "/state.json", stdfs::file_time_type {});
    // A second dismissal answers the same status without rewriting the file, as its unchanged time
    // shows.
    EXPECT_EQ(support_dismiss(support, k_2024_01_01 + 21), dismissed);
    EXPECT_EQ(stdfs::last_write_time(folder + "/state.json"), stdfs::file_time_type {});

    // A file where the folder belongs: the write fails as "io".
    stdfs::remove_all(dir / "home");
    // A plain file where the family folder belongs makes the write fail.
    qm::test::write_file(folder, "a file");
    auto blocked = support_dismiss(support, 0);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, "io");
}

TEST_F(Support, OpeningUsesTheLinkRulesAndReportsTheirRefusalAsIo)
{
    auto support = configured();
    ASSERT_TRUE(support_open(support));
    // The configured URL goes through the link rules unchanged.
    EXPECT_EQ(links.opened, std::vector<std::string> { "https://keld.example/support" });
    // Opening does not record a dismissal, so the family folder is never created.
    EXPECT_FALSE(stdfs::exists(folder)) << "opening does not dismiss";

    links.failure = "no browser";
    ::testing::internal::CaptureStderr();
    // The link failure is written to stderr, which is captured only to keep the test output quiet.
    auto refused = support_open(support);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused);
    // The error names the URL, not the link layer's own message.
    EXPECT_EQ(refused.error(), (CommandError { "io", "could not open https://keld.example/support" }));
}

TEST_F(Support, WithoutAConfigurationNothingIsReadOrWritten)
{
    SupportState off;
    // Fails the test if anything tries to open a link while support is not configured.
    off.open_url = [](std::string const&) -> tl::expected<void, std::string> { ADD_FAILURE() << "opened"; return {}; };
    EXPECT_EQ(support_status(off, k_2024_01_01), (Json { { "configured", false }, { "due", false } }));
    CommandError const not_configured { "not_implemented", "Support Keld is not configured (plugins.family)" };
    // Dismissing and opening refuse with not_implemented, while the status answers configured
    // false instead of an error.
    EXPECT_EQ(support_dismiss(off, 0).error(), not_configured);
    EXPECT_EQ(support_open(off).error(), not_configured);
    // Nothing is created under home.
    EXPECT_FALSE(stdfs::exists(dir / "home"));
}

// ---------------------------------------------------------------- login item

// The program an autostart entry runs, read as a desktop would: the key
// file's value, the Exec quoting, then the "%%" field code.
std::optional<std::string> program_of_entry(std::string const& path)
{
    g_autoptr(GKeyFile) file = g_key_file_new();
    // A file that is not a valid key file gives no program.
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    g_autofree gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    if (!exec)
        return std::nullopt;
    gint argc = 0;
    gchar** argv = nullptr;
    // Splits Exec the way a shell would, undoing the entry's quoting and escapes.
    if (!g_shell_parse_argv(exec, &argc, &argv, nullptr))
        return std::nullopt;
    // Only a single argument is accepted. It is copied before the array is freed, and any other
    // count gives no program.
    std::string quoted = argc == 1 ? argv[0] : "";
    g_strfreev(argv);
    if (argc != 1)
        return std::nullopt;
    std::string program;
    // Only "%%" collapses to "%". Every other character, a lone "%" included, is copied as it is.
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '%' && i + 1 < quoted.size() && quoted[i + 1] == '%')
            ++i;
        program.push_back(quoted[i]);
    }
    return program;
}

class LoginItem : public ::testing::Test {
protected:
    // The XDG data list holds a relative entry between two absolute ones, so the list parsing gets
    // checked too.
    AutostartPlaces places() const { return autostart_places(dir / "config", dir / "home", dir / "xdg-a:relative:" + dir / "xdg-b"); }
    std::string user_entry() const { return dir / "config/autostart/app.quillmere.desktop"; }

    qm::test::TempDir dir;
};

TEST_F(LoginItem, PlacesFollowTheXdgVariables)
{
    auto both = places();
    EXPECT_EQ(both.user_entry, user_entry());
    // The relative entry is skipped, and the absolute ones keep their order.
    EXPECT_EQ(both.system_entries, (std::vector<std::string> { dir / "xdg-a/autostart/app.quillmere.desktop", dir / "xdg-b/autostart/app.quillmere.desktop" }));
    // A relative config home falls back to home/.config, and with no XDG list the system place is
    // /etc/xdg.
    auto fallback = autostart_places("relative/config", "/home/ada", std::nullopt);
    EXPECT_EQ(fallback.user_entry, "/home/ada/.config/autostart/app.quillmere.desktop");
    EXPECT_EQ(fallback.system_entries, std::vector<std::string> { "/etc/xdg/autostart/app.quillmere.desktop" });
    // With no config home and an empty home, there is no user entry at all.
    EXPECT_FALSE(autostart_places(std::nullopt, "", "").user_entry);
}

TEST_F(LoginItem, TheEntryRunsTheRecordedProgramWhateverItsPathHolds)
{
    // Paths with spaces, quotes, shell characters, backslashes, percent signs, field codes, line
    // breaks, tabs, non-ASCII text and edge spaces must each read back exactly through
    // program_of_entry.
    for (std::string program : { std::string("/opt/quillmere/bin/quillmere"), std::string("/home/ada/My Apps/quill \"mere\"/bin/q"),
             std::string("/tmp/$HOME/`id`/back\\slash/100%/%u %f"), std::string("/tmp/line\nbreak/tab\there/ü 速记"),
             std::string("/tmp/ leading and trailing ") }) {
        SCOPED_TRACE(program);
        AutostartLoginItem item(places(), program);
        ASSERT_TRUE(item.enable());
        EXPECT_EQ(program_of_entry(user_entry()), program);
        // Once enabled, status is 1. Disabling removes the file, and status goes back to 0.
        EXPECT_EQ(item.status(), 1);
        EXPECT_TRUE(item.enabled());
        ASSERT_TRUE(item.disable());
        EXPECT_FALSE(stdfs::exists(user_entry()));
        EXPECT_EQ(item.status(), 0);
    }
    AutostartLoginItem item(places(), "/opt/q");
    ASSERT_TRUE(item.enable());
    // The exact entry written: the program quoted in Exec, no terminal, and autostart switched on.
    EXPECT_EQ(qm::test::read_file(user_entry()),
        "[Desktop Entry]\nType=Application\nName=Quillmere\nExec=\"/opt/q\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST_F(LoginItem, StatusReadsTheEntryThatApplies)
{
    struct Case {
        char const* name;
        std::optional<std::string> user;
        std::optional<std::string> system;
        int status;
    };
    std::string const app = "[Desktop Entry]\nType=Application\nExec=q\n";
    // A user entry overrides the system one. Hidden=true, X-GNOME-Autostart-enabled=false, a Link
    // entry or a missing [Desktop Entry] group reads as off. A Hidden that is not a boolean is
    // ignored.
    Case const cases[] = {
        { "no entry", std::nullopt, std::nullopt, 0 },
        { "ours", app, std::nullopt, 1 },
        { "hidden", app + "Hidden=true\n", std::nullopt, 0 },
        { "switched off", app + "X-GNOME-Autostart-enabled=false\n", std::nullopt, 0 },
        { "Hidden that is no boolean", app + "Hidden=maybe\n", std::nullopt, 1 },
        { "a link, not an application", "[Desktop Entry]\nType=Link\nURL=https://a.test\n", std::nullopt, 0 },
        { "no key file", "Type=Application\n", std::nullopt, 0 },
        { "only the system's", std::nullopt, app, 1 },
        { "the user's hides the system's", "[Desktop Entry]\nType=Application\nHidden=true\n", app, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both places are emptied before each case. xdg-a never holds an entry.
        stdfs::remove_all(dir / "config");
        stdfs::remove_all(dir / "xdg-b");
        if (c.user)
            qm::test::write_file(user_entry(), *c.user);
        if (c.system)
            qm::test::write_file(dir / "xdg-b/autostart/app.quillmere.desktop", *c.system);
        EXPECT_EQ(autostart_status(places()), c.status);
    }
}

TEST_F(LoginItem, TurningOffBesideASystemEntryHidesIt)
{
    auto system = dir / "xdg-b/autostart/app.quillmere.desktop";
    qm::test::write_file(system, "[Desktop Entry]\nType=Application\nExec=/usr/bin/quillmere\n");
    AutostartLoginItem item(places(), "/opt/q");
    // Only the system entry exists, yet it already counts as enabled.
    ASSERT_TRUE(item.enabled());
    auto off = login_item_set(item, Json { { "enabled", false } });
    ASSERT_TRUE(off);
    EXPECT_EQ(*off, (Json { { "enabled", false } }));
    g_autoptr(GKeyFile) file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, user_entry().c_str(), G_KEY_FILE_NONE, nullptr));
    // Turning it off writes a user entry with Hidden=true and leaves the system file byte for byte
    // as it was.
    EXPECT_TRUE(g_key_file_get_boolean(file, "Desktop Entry", "Hidden", nullptr));
    EXPECT_EQ(qm::test::read_file(system), "[Desktop Entry]\nType=Application\nExec=/usr/bin/quillmere\n");

    EXPECT_EQ(login_item_set(item, Json { { "enabled", true } }), (Json { { "enabled", true } }));
    // Turning it on again rewrites the user entry with the recorded program.
    EXPECT_EQ(program_of_entry(user_entry()), "/opt/q");
}

TEST(LoginItemCommands, SetChecksItsArgumentAsksOnlyWhenNeededAndAnswersWhatTheSystemDid)
{
    fake::FakeLoginItem item;
    // A missing argument, non-objects, an empty object, a non-boolean enabled and a one-item array
    // are all refused before the item is touched.
    for (auto const& bad : std::vector<std::optional<Json>> { std::nullopt, Json("true"), Json(1), Json::object(),
             Json { { "enabled", "true" } }, Json { { "enabled", 1 } }, Json::array({ true }) }) {
        EXPECT_EQ(login_item_set(item, bad).error(), (CommandError { "invalid_args", "loginItemSet takes { enabled }" }))
            << (bad ? bad->dump() : "none");
    }
    EXPECT_TRUE(item.calls.empty());

    EXPECT_EQ(login_item_set(item, Json { { "enabled", false }, { "extra", 1 } }), (Json { { "enabled", false } }));
    // Extra members are ignored.
    EXPECT_TRUE(item.calls.empty()) << "already off: the system is not asked";

    item.takes = false; // the system accepted but did not enable it
    // The answer reports what the item says afterwards, not what was asked.
    EXPECT_EQ(login_item_set(item, Json { { "enabled", true } }), (Json { { "enabled", false } }));
    item.failure = "Permission denied (os error 13)";
    // The item's failure text becomes the "io" message unchanged.
    EXPECT_EQ(login_item_set(item, Json { { "enabled", true } }).error(), (CommandError { "io", "Permission denied (os error 13)" }));
    EXPECT_EQ(login_item_get(item), (Json { { "enabled", false } }));
}

TEST_F(LoginItem, AnEntryThatCannotBeWrittenIsTheSystemsError)
{
    // A plain file where the autostart folder belongs makes the entry impossible to write.
    qm::test::write_file(dir / "config/autostart", "a file where the folder belongs");
    AutostartLoginItem item(places(), "/opt/q");
    auto refused = login_item_set(item, Json { { "enabled", true } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "io");
    // The message carries the operating system's error text.
    EXPECT_THAT(refused.error().message, HasSubstr("(os error "));

    // With no places at all there is no user entry, so status reads off and enabling fails as
    // "io".
    AutostartLoginItem nowhere(autostart_places(std::nullopt, std::nullopt, std::nullopt), "/opt/q");
    EXPECT_FALSE(nowhere.enabled());
    EXPECT_EQ(nowhere.enable().error().code, "io");
}

// ---------------------------------------------------------------- reveal and notices

TEST(Reveal, TheFileManagerGetsTheResolvedPathAndOnlyResolvingCanFail)
{
    qm::test::TempDir dir;
    qm::test::write_file(dir / "real/notes.md", "x");
    stdfs::create_directory_symlink(dir / "real", dir / "link");
    RealPaths paths;
    fake::FakeRevealer revealer;
    // The symlinked folder and the "." in the path are resolved before the file manager is asked.
    ASSERT_TRUE(reveal_file(paths, revealer, dir / "link/./notes.md"));
    auto real = stdfs::canonical(dir / "real/notes.md").string();
    EXPECT_EQ(revealer.revealed, std::vector<std::string> { real });

    auto missing = reveal_file(paths, revealer, dir / "gone.md");
    ASSERT_FALSE(missing);
    // A path that cannot be resolved fails with the system's text and error number.
    EXPECT_EQ(missing.error(), (CommandError { "io", "No such file or directory (os error 2)" }));
    fake::FakePaths unreadable;
    // FakePaths makes resolving this path fail with EACCES.
    unreadable.failures[dir / "real/notes.md"] = EACCES;
    EXPECT_EQ(reveal_file(unreadable, revealer, dir / "real/notes.md").error(), (CommandError { "io", "Permission denied (os error 13)" }));
    // A failed resolve never reaches the file manager, so there is still just one reveal.
    EXPECT_EQ(revealer.revealed.size(), 1u);

    revealer.failure = "org.freedesktop.FileManager1 timed out";
    ::testing::internal::CaptureStderr();
    // A failing file manager is only logged to stderr, and the command still succeeds.
    EXPECT_TRUE(reveal_file(paths, revealer, dir / "real/notes.md"));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("timed out"));
}

TEST(Notices, OnlyARegularFileBesideTheProgramIsRevealed)
{
    // The resource folder is ../share/quillmere beside the program's directory, joined without
    // normalizing the path.
    EXPECT_EQ(resource_folder("/opt/q/bin/quillmere"), "/opt/q/bin/../share/quillmere");
    EXPECT_EQ(notices_file("/b/app/quillmere"), "/b/app/../share/quillmere/third_party/THIRD_PARTY_NOTICES.md");

    qm::test::TempDir dir;
    auto program = dir / "build/app/quillmere";
    auto notices = dir / "build/share/quillmere/third_party/THIRD_PARTY_NOTICES.md";
    qm::test::write_file(program, "");
    RealPaths paths;
    fake::FakeRevealer revealer;
    CommandError const missing { "not_found", "the third-party notices are not in this build" };
    // A missing file, a directory in its place and an empty program path all answer the same
    // not_found, and nothing is revealed.
    EXPECT_EQ(reveal_notices(paths, revealer, program).error(), missing);
    stdfs::create_directories(notices);
    EXPECT_EQ(reveal_notices(paths, revealer, program).error(), missing) << "a folder is no notices file";
    EXPECT_EQ(reveal_notices(paths, revealer, "").error(), missing);
    EXPECT_TRUE(revealer.revealed.empty());

    stdfs::remove(notices);
    qm::test::write_file(dir / "elsewhere/NOTICES.md", "# notices\n");
    stdfs::create_symlink(dir / "elsewhere/NOTICES.md", notices);
    ASSERT_TRUE(reveal_notices(paths, revealer, program));
    // A symlink to a regular file counts, and its resolved target is what gets revealed.
    EXPECT_EQ(revealer.revealed, std::vector<std::string> { stdfs::canonical(dir / "elsewhere/NOTICES.md").string() });
}

// ---------------------------------------------------------------- status-bar menu

TEST(TrayLabels, ObjectsWithThreeStringsOrTheArrayOfThemAreLabels)
{
    TrayLabels const english { "New Capture", "Open Quillmere", "Quit Quillmere" };
    struct Case {
        std::optional<Json> args;
        bool accepted;
    };
    // An object needs all three strings, in any order and with extra members allowed. An array
    // needs exactly three strings. Anything else, a missing argument included, is refused.
    Case const cases[] = {
        { Json { { "capture", "New Capture" }, { "open", "Open Quillmere" }, { "quit", "Quit Quillmere" } }, true },
        { Json { { "quit", "Quit Quillmere" }, { "open", "Open Quillmere" }, { "capture", "New Capture" }, { "extra", 1 } }, true },
        { Json::array({ "New Capture", "Open Quillmere", "Quit Quillmere" }), true },
        { Json { { "capture", "New Capture" }, { "open", "Open Quillmere" } }, false },
        { Json { { "capture", "New Capture" }, { "open", "Open Quillmere" }, { "quit", 3 } }, false },
        { Json { { "capture", nullptr }, { "open", "Open Quillmere" }, { "quit", "Quit Quillmere" } }, false },
        { Json::array({ "New Capture", "Open Quillmere" }), false },
        { Json::array({ "New Capture", "Open Quillmere", "Quit Quillmere", "More" }), false },
        { Json::array({ "New Capture", 1, "Quit Quillmere" }), false },
        { Json("New Capture"), false },
        { std::nullopt, false },
    };
    for (auto const& c : cases) {
        auto decoded = decode_tray_labels(c.args);
        EXPECT_EQ(decoded.has_value(), c.accepted) << (c.args ? c.args->dump() : "none");
        // Only an accepted decode is checked field by field against the English labels.
        if (decoded && c.accepted) {
            EXPECT_EQ(decoded->capture, english.capture);
            EXPECT_EQ(decoded->open, english.open);
            EXPECT_EQ(decoded->quit, english.quit);
        }
    }
}

class TrayMenu : public HostFixture {
protected:
    void SetUp() override { make_app(); }

    // As the capture feature announces the shortcut it registered.
    void publish_shortcut(std::optional<std::string> text)
    {
        // Publishes on the same topic the capture feature uses to announce its registered
        // shortcut.
        app->state().topics.capture_shortcut_changed.publish({ std::move(text) });
    }
};

TEST_F(TrayMenu, LabelsAndShortcutChangesRebuildTheWholeMenu)
{
    auto entries = [](std::string capture, std::string open, std::string quit, std::optional<std::string> accelerator) {
        // Builds the expected menu from three labels and an optional accelerator.
        return tray_menu({ std::move(capture), std::move(open), std::move(quit) }, std::move(accelerator));
    };
    auto const english = entries("New Capture", "Open Quillmere", "Quit Quillmere", "Alt+Space");
    ASSERT_EQ(english.size(), 4u);
    // The accelerator appears only on the capture item. A separator comes before quit, making four
    // entries in all.
    EXPECT_EQ(english[0], (MenuEntry { MenuEntry::Kind::Item, "capture", "New Capture", "Alt+Space" }));
    EXPECT_EQ(english[1], (MenuEntry { MenuEntry::Kind::Item, "open", "Open Quillmere", std::nullopt }));
    EXPECT_EQ(english[2].kind, MenuEntry::Kind::Separator);
    EXPECT_EQ(english[3], (MenuEntry { MenuEntry::Kind::Item, "quit", "Quit Quillmere", std::nullopt }));

    enum class Step { Labels, Hotkey, Build };
    struct Case {
        char const* name;
        Step step;
        std::optional<Json> value;
        std::optional<std::vector<MenuEntry>> menu; // the last menu set afterwards; none: still no menu
        bool refused = false;
    };
    Json const en { { "capture", "New Capture" }, { "open", "Open Quillmere" }, { "quit", "Quit Quillmere" } };
    Json const zh = Json::array({ "新速记", "打开 Quillmere", "退出 Quillmere" });
    // A shortcut before any labels builds nothing. Refused labels leave the last menu and build
    // none. Each accepted step rebuilds the whole menu, and a null shortcut drops the accelerator.
    std::vector<Case> const cases = {
        { "the shortcut before any labels builds nothing", Step::Hotkey, Json("Alt+Space"), std::nullopt },
        { "English labels", Step::Labels, en, english },
        { "labels without quit leave the menu", Step::Labels, Json { { "capture", "x" }, { "open", "y" } }, english, true },
        { "a number among the labels leaves the menu", Step::Labels, Json::array({ "x", 2, "z" }), english, true },
        { "a new shortcut follows", Step::Hotkey, Json("Ctrl+Shift+K"), entries("New Capture", "Open Quillmere", "Quit Quillmere", "Ctrl+Shift+K") },
        { "Chinese labels", Step::Labels, zh, entries("新速记", "打开 Quillmere", "退出 Quillmere", "Ctrl+Shift+K") },
        { "no shortcut registered", Step::Hotkey, Json(nullptr), entries("新速记", "打开 Quillmere", "退出 Quillmere", std::nullopt) },
    };
    // The number of menus the fake should have received so far, one for each accepted step that
    // has a menu.
    size_t built = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.step == Step::Hotkey) {
            // Shortcut steps are checked without running the main loop.
            publish_shortcut(c.value->is_null() ? std::nullopt : std::optional<std::string>(c.value->get<std::string>()));
        } else {
            auto answered = tray_labels(*app, c.value);
            if (c.refused)
                EXPECT_EQ(answered.error(), (CommandError { "invalid_args", "tray_labels takes { capture, open, quit }" }));
            else
                EXPECT_EQ(answered, Json(nullptr));
            // The command only posts: the menu changes when the main thread runs.
            fake.main.run_pending();
        }
        if (c.menu && !c.refused)
            ++built;
        EXPECT_EQ(fake.status_items.menus.size(), built);
        if (c.menu) {
            ASSERT_FALSE(fake.status_items.menus.empty());
            EXPECT_EQ(fake.status_items.menus.back(), *c.menu);
        }
    }
}

TEST_F(TrayMenu, AShellThatRefusesTheMenuIsReportedAndTheLabelsStay)
{
    fake.status_items.menu_failure = "no menu";
    ::testing::internal::CaptureStderr();
    apply_tray_labels(*app, { "a", "b", "c" });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[quillmere] tray menu not built: no menu\n");
    // The failure is only printed. The labels stay applied, so the next build uses "c" for quit,
    // entry 3.
    fake.status_items.menu_failure.reset();
    build_tray(*app);
    ASSERT_EQ(fake.status_items.menus.size(), 1u);
    EXPECT_EQ(fake.status_items.menus.back()[3].text, "c");
}

// ---------------------------------------------------------------- clipboard

class ClipboardCopy : public HostFixture {
protected:
    // Runs the command on a worker while this thread plays the main loop.
    Result<Json> copy(std::optional<Json> args)
    {
        // The command runs on a worker while this thread drives the main loop until the answer is
        // ready. The loop runs at least once, and the worker is joined before the result is read.
        std::promise<Result<Json>> done;
        auto answer = done.get_future();
        std::thread worker([&] { done.set_value(clipboard_write_html(*app, args)); });
        do
            fake.main.run_pending();
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready);
        worker.join();
        return answer.get();
    }
};

TEST_F(ClipboardCopy, PicturesTravelInsideTheHtmlAndTheTextIsWrittenAsSent)
{
    make_app();
    std::string const png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
    // The picture's bytes are written under the workspace, at a path relative to the baseDir
    // "Trips".
    qm::test::write_file(workspace_root() + "/Trips/assets/a.png", png);
    std::string const html = R"(<p>Hi</p><img data-qm-src="assets/a.png" alt="A"><img data-qm-src="assets/gone.png" alt="Gone">)";
    std::string const text = "Hi\r\n  tabs\tand ünïcode \xF0\x9F\x93\x9D\n";
    auto written = copy(Json { { "html", html }, { "text", text }, { "baseDir", "Trips" }, { "extra", true } });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, Json(nullptr));
    ASSERT_EQ(fake.clipboard.writes.size(), 1u);
    auto const& [sent_html, sent_text] = fake.clipboard.writes[0];
    // A picture found under baseDir is embedded as a data URL, and its data-qm-src attribute is
    // replaced.
    EXPECT_THAT(sent_html, HasSubstr(R"(<img src="data:image/png;base64,iVBORw0KGgo)"));
    EXPECT_THAT(sent_html, HasSubstr(R"( alt="A">)"));
    EXPECT_THAT(sent_html, Not(HasSubstr("data-qm-src")));
    // A picture that cannot be found stays in the HTML with its alt text.
    EXPECT_THAT(sent_html, HasSubstr("Gone"));
    // The plain text is passed on untouched, line endings and all.
    EXPECT_EQ(sent_text, text);
    EXPECT_EQ(fake.clipboard.written_on, std::this_thread::get_id()) << "written on the main thread";

    // HTML without pictures arrives byte for byte; an empty text is a text.
    ASSERT_TRUE(copy(Json { { "html", "<b>\xE2\x80\xA8</b>" }, { "text", "" }, { "baseDir", "" } }));
    // HTML without pictures, including a Unicode line separator, is sent unchanged, and an empty
    // text is still written.
    EXPECT_EQ(fake.clipboard.writes.back(), std::make_pair(std::string("<b>\xE2\x80\xA8</b>"), std::string()));
}

TEST_F(ClipboardCopy, RefusalsComeBeforeTheWorkspaceAndTheClipboard)
{
    // There is no workspace, so these refusals must come before the workspace is used. They are
    // called directly, without driving the main loop.
    make_app({}, Wiring::NoWorkspace); // no workspace: a refusal must not need one
    for (auto const& bad : std::vector<std::optional<Json>> { std::nullopt, Json::array(), Json { { "html", "x" }, { "text", "y" } },
             Json { { "html", "x" }, { "text", 1 }, { "baseDir", "" } }, Json { { "html", nullptr }, { "text", "" }, { "baseDir", "" } } }) {
        // A missing argument, a non-object, a missing baseDir and wrong member types all give the
        // same usage error.
        EXPECT_EQ(clipboard_write_html(*app, bad).error(), (CommandError { "invalid_args", "clipboardWriteHtml takes { html, text, baseDir }" }))
            << (bad ? bad->dump() : "none");
    }

    // The app is rebuilt with a workspace for the path checks.
    TearDown();
    make_app();
    // A baseDir that climbs out, an absolute one and "Trips/assets" are each refused as
    // invalid_path.
    for (auto base : { "../outside", "/abs", "Trips/assets" })
        EXPECT_EQ(copy(Json { { "html", "" }, { "text", "" }, { "baseDir", base } }).error().code, "invalid_path") << base;
    fake.clipboard.failure = "writeObjects returned NO";
    // The clipboard's failure text becomes the "io" message.
    EXPECT_EQ(copy(Json { { "html", "" }, { "text", "" }, { "baseDir", "" } }).error(), (CommandError { "io", "writeObjects returned NO" }));
}

}
}

namespace qm::app::test {
namespace {

// The nine commands as a page meets them: argument conventions, error forms
// and the states they need.
class DesktopCommands : public HostFixture {
protected:
    void SetUp() override
    {
        // The program path points into a build folder that holds no notices file, so
        // reveal_notices answers not_found.
        inputs.program_path = dir / "build/app/quillmere";
        make_app();
    }
};

TEST_F(DesktopCommands, AnswerInTheirOwnFormsThroughTheBridge)
{
    struct Case {
        char const* command;
        std::string payload;
        bool ok;
        Json value;
    };
    Json const not_configured { { "code", "not_implemented" }, { "message", "Support Keld is not configured (plugins.family)" } };
    // Most commands answer errors as {code, message} objects. open_link takes a top-level "url"
    // and answers plain strings. An upper-case https scheme is accepted, file: is refused, and the
    // url inside args is rejected.
    Case const cases[] = {
        { "tray_labels", R"({"args":["New Capture","Open Quillmere","Quit Quillmere"]})", true, nullptr },
        { "tray_labels", R"({"args":{"capture":"a","open":"b"}})", false,
            { { "code", "invalid_args" }, { "message", "tray_labels takes { capture, open, quit }" } } },
        { "clipboard_write_html", R"({"args":{"html":"<b>x</b>","text":"x"}})", false,
            { { "code", "invalid_args" }, { "message", "clipboardWriteHtml takes { html, text, baseDir }" } } },
        { "open_link", R"({"url":"HTTPS://Example.test/A?b=C"})", true, nullptr },
        { "open_link", R"({"url":"file:///etc/passwd"})", false, "not a web or mail link: file:///etc/passwd" },
        { "open_link", R"({"args":{"url":"https://example.test"}})", false,
            "invalid args `url` for command `open_link`: a top-level string `url` is required" },
        { "reveal_notices", R"({})", false, { { "code", "not_found" }, { "message", "the third-party notices are not in this build" } } },
        { "support_status", R"({"args":{"ignored":1}})", true, { { "configured", false }, { "due", false } } },
        { "support_dismiss", R"({})", false, not_configured },
        { "support_open", R"({})", false, not_configured },
        { "login_item_get", R"({})", true, { { "enabled", false } } },
    };
    for (auto const& c : cases) {
        auto reply = call(c.command, c.payload);
        EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.payload;
        EXPECT_EQ(reply.value, c.value) << c.command << " " << c.payload;
    }
    // Only the accepted link was opened, spelled exactly as sent.
    EXPECT_EQ(fake.links.opened, std::vector<std::string> { "HTTPS://Example.test/A?b=C" });
    // tray_labels only posts its work, so the menu exists only after the main thread runs.
    fake.main.run_pending();
    ASSERT_EQ(fake.status_items.menus.size(), 1u);
    EXPECT_EQ(fake.status_items.menus.back()[1].text, "Open Quillmere");
}

// The desktop's own login item under the bridge.
class AutostartCommands : public HostFixture {
protected:
    void SetUp() override
    {
        // The app gets the real autostart item. Its places come from the fixture's directory, and
        // the lambda runs during make_app, after the member is built.
        adjust_platform = [this](Platform& platform) { platform.login_item = &autostart; };
        make_app();
    }

    // There is no home, and the XDG folder does not exist, so only the config entry is ever read
    // or written.
    AutostartLoginItem autostart { autostart_places(dir / "config", std::nullopt, dir / "no-xdg"), "/opt/quillmere/bin/quillmere" };
};

TEST_F(AutostartCommands, ReadAndWriteTheAutostartEntry)
{
    EXPECT_EQ(call("login_item_get", "{}").value, (Json { { "enabled", false } }));
    auto on = call("login_item_set", R"({"args":{"enabled":true}})");
    EXPECT_TRUE(on.ok);
    EXPECT_EQ(on.value, (Json { { "enabled", true } }));
    // The entry written under config runs the configured program.
    EXPECT_EQ(program_of_entry(dir / "config/autostart/app.quillmere.desktop"), "/opt/quillmere/bin/quillmere");
    // A string "false" is refused with the usage text.
    EXPECT_EQ(call("login_item_set", R"({"args":{"enabled":"false"}})").value,
        (Json { { "code", "invalid_args" }, { "message", "loginItemSet takes { enabled }" } }));
    EXPECT_EQ(call("login_item_set", R"({"args":{"enabled":false}})").value, (Json { { "enabled", false } }));
    // Turning it off with only a user entry present removes the file.
    EXPECT_FALSE(stdfs::exists(dir / "config/autostart/app.quillmere.desktop"));
}

}
}
