// The pure rules of start-up and of the pieces setup builds: the two
// configuration gates, the geometry filter, the application folder, the
// drawn icon, the panel's corner and place, and the shortcut's spelling.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "app/capture/panel.hpp"
#include "app/desktop/family_state.hpp"
#include "app/desktop/tray_icon.hpp"
#include "app/gtk/accelerator.hpp"
#include "app/gtk/template_icon.hpp"
#include "app/startup.hpp"
#include "app/window_state.hpp"
#include "support/fixtures.hpp"
#include "support/locations.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds a plugins object whose updater section holds the given endpoints and key.
// requireSignedVersion is always true here.
Json updater_plugins(Json endpoints, Json pubkey = "KEY")
{
    return Json { { "updater", { { "endpoints", std::move(endpoints) }, { "pubkey", std::move(pubkey) }, { "requireSignedVersion", true } } } };
}

TEST(UpdaterGate, AcceptsOnlyOneWellFormedEndpointWithAKey)
{
    std::string const good = "https://example.org/updates/quillmere/latest.json";
    // Surrounding blanks are trimmed from the endpoint and from the key, including a tab and the
    // ideographic space U+3000.
    auto accepted = updater_gate(updater_plugins({ "  " + good + "\t" }, "  KEY \u3000"));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->endpoint, good);
    EXPECT_EQ(accepted->pubkey, "KEY");
    // Blank entries and entries that are no strings do not count.
    EXPECT_TRUE(updater_gate(updater_plugins({ "", "   ", 5, good })));

    struct Case {
        Json plugins;
        char const* why;
    };
    // Each case breaks one rule. The endpoint must be the only entry, an https URL with a
    // lower-case scheme, and a host with no port, user part, blank or special character. It must
    // also have the quillmere path with nothing after it, and the key must be a non-blank string.
    Case const refused[] = {
        { updater_plugins(Json::array()), "the built-in empty list" },
        { updater_plugins({ good, good }), "two entries, even equal" },
        { updater_plugins({ good }, ""), "an empty key" },
        { updater_plugins({ good }, "   "), "a blank key" },
        { updater_plugins({ good }, 7), "a key that is no string" },
        { updater_plugins({ "https://example.org:8443/updates/quillmere/latest.json" }), "a port" },
        { updater_plugins({ "https://user@example.org/updates/quillmere/latest.json" }), "user information" },
        { updater_plugins({ "https:///updates/quillmere/latest.json" }), "an empty host" },
        { updater_plugins({ "HTTPS://example.org/updates/quillmere/latest.json" }), "the scheme in capitals" },
        { updater_plugins({ "http://example.org/updates/quillmere/latest.json" }), "plain http" },
        { updater_plugins({ good + "/" }), "a trailing slash" },
        { updater_plugins({ good + "?v=1" }), "a query" },
        { updater_plugins({ "https://example.org/updates/other/latest.json" }), "another product" },
        { updater_plugins({ "https://exam ple.org/updates/quillmere/latest.json" }), "a blank in the host" },
        { updater_plugins({ "https://exam\u0085ple.org/updates/quillmere/latest.json" }), "a next-line character" },
        { updater_plugins({ "https://exam\u0007ple.org/updates/quillmere/latest.json" }), "a control character" },
        { updater_plugins({ "https://example.org\u00A0/updates/quillmere/latest.json" }), "a no-break space" },
        { Json { { "updater", { { "pubkey", "KEY" } } } }, "no endpoints" },
        { Json { { "updater", "yes" } }, "a section that is no object" },
        { Json::object(), "no section" },
    };
    for (auto const& c : refused)
        EXPECT_FALSE(updater_gate(c.plugins)) << c.why;
}

// Wraps a supportUrl value in the family section that the support gate reads.
Json family(Json url)
{
    return Json { { "family", { { "supportUrl", std::move(url) } } } };
}

TEST(SupportGate, NeedsAnHttpsUrlAndAnAbsoluteHome)
{
    // The URL is trimmed, and the family folder is the home folder plus
    // /.local/share/app.keld.family.
    auto accepted = support_gate(family("  https://keld.example  "), "/home/ada");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->support_url, "https://keld.example");
    EXPECT_EQ(accepted->family_folder, "/home/ada/.local/share/app.keld.family");
    // Unlike the updater gate, this one allows a port, a path, a query and a fragment.
    EXPECT_TRUE(support_gate(family("https://keld.example:8443/support?x#y"), "/home/ada"));

    struct Case {
        Json plugins;
        std::optional<std::string> home;
        char const* why;
    };
    // Refused here: an authority containing @ or starting with ':', blanks or control characters,
    // plain http, a non-string URL, and a home that is unset, empty or relative.
    Case const refused[] = {
        { family(""), "/home/ada", "the built-in empty URL" },
        { family("https://user@keld.example/"), "/home/ada", "@ in the authority" },
        { family("https://:443/"), "/home/ada", "an authority beginning with ':'" },
        { family("https://keld.example/a b"), "/home/ada", "a blank inside" },
        { family("https://keld.example/\u0001"), "/home/ada", "a control character" },
        { family("http://keld.example/"), "/home/ada", "plain http" },
        { family(5), "/home/ada", "no string" },
        { family("https://keld.example/"), std::nullopt, "HOME unset" },
        { family("https://keld.example/"), "", "HOME empty" },
        { family("https://keld.example/"), "home/ada", "HOME relative" },
    };
    for (auto const& c : refused)
        EXPECT_FALSE(support_gate(c.plugins, c.home)) << c.why;
}

TEST(WindowStateFilter, KeepsAllButTheCapturePanelAndExportWindows)
{
    // Matching is case-sensitive. Only the exact label capture and labels starting with export-
    // are dropped, so Capture and a bare export are kept, while export- with nothing after it is
    // dropped.
    std::pair<char const*, bool> const cases[] = {
        { "main", true }, { "Capture", true }, { "capture", false }, { "export-", false }, { "export-12", false }, { "export", true },
    };
    for (auto [label, kept] : cases)
        EXPECT_EQ(window_state_filter(label), kept) << label;
}

TEST(AppFolder, FollowsXdgThenHomeThenAPrivateTempFolder)
{
    qm::test::TempDir dir;
    // xdg_config_home counts only when it is absolute. A relative one falls back to home/.config,
    // and a relative home falls back to a folder under tmpdir.
    Environment environment;
    environment.xdg_config_home = "/cfg";
    environment.home = "/home/ada";
    EXPECT_EQ(app_config_dir(environment), "/cfg/app.quillmere.desktop");
    environment.xdg_config_home = "relative/cfg";
    EXPECT_EQ(app_config_dir(environment), "/home/ada/.config/app.quillmere.desktop");
    environment.xdg_config_home.reset();
    environment.home = "relative";
    environment.tmpdir = dir.path();
    auto fallback = app_config_dir(environment);
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(*fallback, dir / "app.quillmere.desktop");
    struct stat st;
    ASSERT_EQ(::stat(fallback->c_str(), &st), 0);
    // The fallback in the shared temporary folder is created with mode 0700, closed to everyone
    // but its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Another program's folder in the shared temporary folder is refused.
    ::chmod(fallback->c_str(), 0777);
    auto refused = app_config_dir(environment);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("writable by other users"));
    // Another user's folder, even one closed to others (only root can make one here).
    if (::geteuid() == 0) {
        ::chmod(fallback->c_str(), 0700);
        ASSERT_EQ(::chown(fallback->c_str(), 65534, 65534), 0);
        EXPECT_THAT(app_config_dir(environment).error(), HasSubstr("another user"));
    }
    std::filesystem::remove(*fallback);
    std::filesystem::create_directory(dir / "elsewhere");
    // A symbolic link in the fallback's place is refused, even though it points to a real folder.
    std::filesystem::create_directory_symlink(dir / "elsewhere", *fallback);
    EXPECT_THAT(app_config_dir(environment).error(), HasSubstr("symbolic link"));
}

TEST(TrayIcon, IsTheDrawnMask)
{
    // 5184 bytes is 36 × 36 pixels at four bytes each, the row width that the alpha lambda below
    // uses.
    auto icon = draw_tray_icon();
    ASSERT_EQ(icon.size(), 5184u);
    std::map<int, int> histogram;
    // Red, green and blue are zero everywhere, so the icon is a black mask whose shape lives only
    // in alpha. The histogram counts each alpha level and sums to 1296 pixels.
    for (size_t i = 0; i < icon.size(); i += 4) {
        EXPECT_EQ(icon[i] + icon[i + 1] + icon[i + 2], 0) << "pixel " << i / 4;
        ++histogram[icon[i + 3]];
    }
    EXPECT_EQ(histogram, (std::map<int, int> { { 0, 1126 }, { 64, 4 }, { 128, 34 }, { 255, 132 } }));
    auto alpha = [&](int row, int column) { return icon[(row * 36 + column) * 4 + 3]; };
    EXPECT_EQ(alpha(5, 22), 64);
    EXPECT_EQ(alpha(5, 23), 255);
    EXPECT_EQ(alpha(4, 23), 0);
    EXPECT_EQ(alpha(18, 10), 128);
    EXPECT_EQ(alpha(19, 10), 255);
    // whiten sets the colour of a covered pixel to 255 and keeps its alpha.
    auto white = gtk::whiten(icon);
    EXPECT_EQ(white[(19 * 36 + 10) * 4], 255);
    EXPECT_EQ(white[(19 * 36 + 10) * 4 + 3], 255);
}

std::string tokens_with_radius(Json value)
{
    // Two tokens are given, but only radius-md decides the result: radius-sm's 8px never appears
    // in an expected value.
    return Json { { "radius", { { "tokens", Json::array({ { { "name", "radius-sm" }, { "value", "8px" } }, { { "name", "radius-md" }, { "value", std::move(value) } } }) } } } }.dump();
}

TEST(CaptureCorner, ComesFromTheRadiusToken)
{
    EXPECT_EQ(capture_corner_radius(tokens_with_radius("16px")), 16.0);
    EXPECT_EQ(capture_corner_radius(tokens_with_radius("24px")), 24.0);
    EXPECT_EQ(capture_corner_radius(tokens_with_radius("16.5px")), 16.5);
    // The value must be a JSON string of a number directly followed by px. Anything else yields
    // the error that names the token and the file.
    for (Json bad : { Json("16"), Json("px"), Json("abcpx"), Json("16 px"), Json(16) })
        EXPECT_EQ(capture_corner_radius(tokens_with_radius(bad)), tl::unexpected(std::string("radius-md in design/tokens.json"))) << bad;
    EXPECT_EQ(capture_corner_radius("{}"), tl::unexpected(std::string("radius-md in design/tokens.json")));
    // Text that is not JSON gives a different error, prefixed with the file name.
    EXPECT_THAT(capture_corner_radius("{ not json").error(), StartsWith("design/tokens.json: "));
    // The built-in file: the corner the front end draws with too.
    EXPECT_TRUE(capture_corner_radius(qm::test::read_file(qm::test::source_path("web/shared/design/tokens.json"))));
}

TEST(CapturePlace, CentredAcrossAndAFifthDownTheWorkArea)
{
    struct Case {
        Rect area;
        Size panel;
        Point origin;
    };
    // x is the area's x plus half the spare width, and y is the area's y plus a fifth of its
    // height: (1280 − 560) / 2 = 360 and 800 / 5 = 160.
    Case const cases[] = {
        { { 0, 0, 1280, 800 }, { 560, 96 }, { 360, 160 } },
        // A panel above the work area and a second monitor to the right.
        { { 1920, 32, 1280, 1000 }, { 560, 96 }, { 2280, 232 } },
        // Odd sizes round halves away from zero in the bottom-up frame.
        { { 0, 0, 1001, 801 }, { 560, 96 }, { 221, 160 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(capture_origin(c.area, c.panel), c.origin) << c.area.x << "," << c.area.y;
}

TEST(ShortcutSpelling, SettingsTextToGtkAccelerator)
{
    // Modifiers become GTK's bracketed names, with Cmd as Super and Ctrl as Control. Keys become
    // GTK key names in lower case, and a modifier or key with no mapping gives no accelerator at
    // all.
    std::pair<char const*, std::optional<std::string>> const cases[] = {
        { "Alt+Space", "<Alt>space" },
        { "Shift+Cmd+K", "<Shift><Super>k" },
        { "Ctrl+Alt+Quote", "<Control><Alt>apostrophe" },
        { "Ctrl+Backquote", "<Control>grave" },
        { "F13", "F13" },
        { "Shift+F20", "<Shift>F20" },
        { "Cmd+7", "<Super>7" },
        { "Ctrl+BracketLeft", "<Control>bracketleft" },
        { "Meta+K", std::nullopt },
        { "Ctrl+Enter", std::nullopt },
    };
    for (auto const& [text, expected] : cases)
        EXPECT_EQ(gtk::gtk_accelerator_of(text), expected) << text;
}

TEST(FamilyState, RecordsTheFirstDayOnceAndKeepsOtherMembers)
{
    qm::test::TempDir dir;
    auto folder = dir / "family";
    // Days are counted from the Unix epoch, so day 19723 is 2024-01-01.
    EXPECT_EQ(date_of_day(0), "1970-01-01");
    EXPECT_EQ(date_of_day(19723), "2024-01-01");
    // Dates are checked against the calendar, so 29 February exists only in a leap year.
    EXPECT_FALSE(is_valid_date("2023-02-29"));
    EXPECT_TRUE(is_valid_date("2024-02-29"));

    auto first = record_family_state(folder, true, 19723, false);
    ASSERT_TRUE(first);
    // The file is written as JSON indented by two spaces, with a final newline.
    EXPECT_EQ(qm::test::read_file(folder + "/state.json"), "{\n  \"firstSeen\": \"2024-01-01\"\n}\n");
    // A later day changes nothing, and nothing is written.
    std::filesystem::last_write_time(folder + "/state.json", std::filesystem::file_time_type {});
    ASSERT_TRUE(record_family_state(folder, true, 19800, false));
    EXPECT_EQ(std::filesystem::last_write_time(folder + "/state.json"), std::filesystem::file_time_type {});

    // An impossible month makes the stored date count as missing. Recording then writes the given
    // day and adds supportDismissed, while the member kept for another app stays untouched.
    qm::test::write_file(folder + "/state.json", R"({"firstSeen": "2024-13-01", "otherApp": {"x": 1}})");
    EXPECT_FALSE(read_family_state(folder).first_seen);
    ASSERT_TRUE(record_family_state(folder, true, 19723, true));
    auto written = Json::parse(qm::test::read_file(folder + "/state.json"));
    EXPECT_EQ(written, (Json { { "firstSeen", "2024-01-01" }, { "supportDismissed", true }, { "otherApp", { { "x", 1 } } } }));

    // A file that is not JSON reads as an empty state rather than an error.
    qm::test::write_file(folder + "/state.json", "not json");
    auto damaged = read_family_state(folder);
    EXPECT_FALSE(damaged.first_seen);
    EXPECT_FALSE(damaged.support_dismissed);
}

TEST(WindowState, SavesOnlyAdmittedWindowsAndReadsLeniently)
{
    qm::test::TempDir dir;
    auto file = dir / ".window-state.json";
    WindowGeometry geometry { 10, 20, 900, 600, false };
    ASSERT_TRUE(save_window_state(file, "main", geometry));
    // Saving the capture panel still reports success, but the filter keeps its label out, so the
    // file holds one entry.
    ASSERT_TRUE(save_window_state(file, "capture", { 1, 2, 560, 96, false }));
    EXPECT_EQ(load_window_state(file, "main"), geometry);
    EXPECT_FALSE(load_window_state(file, "capture"));
    EXPECT_EQ(parse_window_states(qm::test::read_file(file)).size(), 1u);
    // A negative width is enough for main's entry to be ignored on loading.
    qm::test::write_file(file, R"({"main": {"x": 1, "y": 2, "width": -5, "height": 3}, "other": 4})");
    EXPECT_FALSE(load_window_state(file, "main"));
    // Text that is not JSON reads as no saved geometry.
    qm::test::write_file(file, "garbage");
    EXPECT_FALSE(load_window_state(file, "main"));
}

}
}
