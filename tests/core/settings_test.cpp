/*
 * Checks the settings operations end to end through dispatch, and the value rules directly.
 * SettingsTest points a Workspace at a temp directory where the settings file starts absent.
 * answer() turns each dispatch result into either the reply's JSON text or "code message", so
 * every expectation is a plain string compare. Replies are compared with k_defaults, the full
 * record, or with defaults_with() for a record with a few members changed. The free tests call
 * apply_setting and is_valid_accelerator with no workspace at all.
 */
#include "settings.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dispatch.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;
using test::read_file;
using test::write_file;

// The full default record as a reply prints it: fourteen members in sorted key order with no
// spaces, the form nlohmann's dump gives an object. Every test that expects plain defaults
// compares against this exact text.
std::string const k_defaults = R"({"captureHotkey":"Alt+Space","checkUpdates":true,"confirmPermanentDelete":true,)"
                               R"("exportFolder":null,"exportWatermark":"","language":"system","launchAtLogin":false,)"
                               R"("motion":"system","onboarded":false,"sidebarSort":"edited","theme":"system",)"
                               R"("typewriter":false,"updateCheckedAt":null,"zoom":100})";

// The defaults with some members changed, as a reply prints.
std::string defaults_with(Json const& changes)
{
    Json out = Json::parse(k_defaults);
    // update() overwrites or adds the given members, and dump() prints keys sorted again. So
    // defaults_with({{"zoom",120}}) equals k_defaults with only 100 changed to 120.
    out.update(changes);
    return out.dump();
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only paths are set and the root is never created, which lets the first test show that
        // settings need no workspace folder.
        ws.root = dir / "Notes";
        ws.settings_path = dir / "settings.json";
    }

    std::string answer(std::string_view op, std::string_view args)
    {
        // Args are parsed from JSON text first, so tests pass literal "null" or "{}".
        auto result = dispatch(ws, op, Json::parse(args));
        if (result)
            return result->dump();
        // An error flattens to code, a space, then message, e.g. "invalid_setting zoom: 105 is not
        // a valid setting".
        return result.error().code + " " + result.error().message;
    }

    bool file_exists() const { return std::filesystem::exists(ws.settings_path); }

    test::TempDir dir;
    Workspace ws;
};

TEST_F(SettingsTest, AMissingFileGivesTheDefaultsAndStaysMissing)
{
    // A get with null args answers the defaults. So do sets with an empty object or null, and
    // since nothing changes, neither set creates the file.
    EXPECT_EQ(answer("settingsGet", "null"), k_defaults);
    EXPECT_EQ(answer("settingsSet", "{}"), k_defaults);
    EXPECT_EQ(answer("settingsSet", "null"), k_defaults);
    EXPECT_FALSE(file_exists());
    EXPECT_FALSE(std::filesystem::exists(ws.root)); // no root rule, no workspace needed
}

// Each stored member is judged on its own: a bad or unknown member falls back to its default while
// good ones are kept. Zoom is coerced: 105 rounds to 110, 104.4 to 100, 7 to 50 and 1000 to 200.
// Any text that is not a single JSON object yields the full defaults, including an empty file or
// one with trailing text.
TEST_F(SettingsTest, StoredMembersAreTakenOneByOne)
{
    struct Case {
        std::string file;
        std::string expected;
    } const cases[] = {
        { R"({"zoom":105,"theme":"blue","unknown":[1],"typewriter":true})", defaults_with({ { "zoom", 110 }, { "typewriter", true } }) },
        { R"({"zoom":104.4,"language":"zh-Hans","captureHotkey":"Cmd+k"})", defaults_with({ { "zoom", 100 }, { "language", "zh-Hans" } }) },
        { R"({"zoom":7,"exportFolder":"/tmp/out","updateCheckedAt":5.0})", defaults_with({ { "zoom", 50 }, { "exportFolder", "/tmp/out" }, { "updateCheckedAt", 5 } }) },
        { R"({"zoom":1000,"exportFolder":"relative","updateCheckedAt":-1})", defaults_with({ { "zoom", 200 } }) },
        { R"({"theme":"dark"} trailing)", k_defaults },
        { "not json", k_defaults },
        { "[1,2]", k_defaults },
        { "", k_defaults },
    };
    for (auto const& c : cases) {
        write_file(ws.settings_path, c.file);
        EXPECT_EQ(answer("settingsGet", "{}"), c.expected) << c.file;
        // Each round overwrites the file first. This check shows that a get which drops or repairs
        // members still leaves the bytes as they were written.
        EXPECT_EQ(read_file(ws.settings_path), c.file); // loading never writes
    }
}

// Read failures differ from bad content. Invalid UTF-8, or a directory at the path, is an io error
// for both get and set, and set then leaves the path untouched.
TEST_F(SettingsTest, UnreadableFilesAreIoForGetAndSet)
{
    write_file(ws.settings_path, "{\"theme\":\"dark\xFF\"}");
    // The invalid byte inside a string makes the read itself fail, rather than loading as a
    // damaged file with that member dropped.
    EXPECT_EQ(answer("settingsGet", "{}"), "io stream did not contain valid UTF-8");
    EXPECT_EQ(answer("settingsSet", R"({"theme":"light"})"), "io stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(ws.settings_path), "{\"theme\":\"dark\xFF\"}");

    std::filesystem::remove(ws.settings_path);
    std::filesystem::create_directories(ws.settings_path);
    EXPECT_EQ(answer("settingsGet", "{}"), "io Is a directory (os error 21)");
    EXPECT_EQ(answer("settingsSet", R"({"theme":"light"})"), "io Is a directory (os error 21)");
    // is_empty shows that set wrote nothing inside the directory either.
    EXPECT_TRUE(std::filesystem::is_empty(ws.settings_path));

    // A FIFO with no writer reads as empty, not JSON: the defaults, never a hang.
    std::filesystem::remove(ws.settings_path);
    ASSERT_EQ(::mkfifo(ws.settings_path.c_str(), 0600), 0);
    // defaults_with an empty object is k_defaults after a parse and dump round trip.
    EXPECT_EQ(answer("settingsGet", "{}"), defaults_with(Json::object()));
}

TEST_F(SettingsTest, SetRefusesTheFirstBadMemberAndWritesNothing)
{
    write_file(ws.settings_path, R"({"theme":"dark"})");
    struct Case {
        std::string args;
        std::string expected;
    } const cases[] = {
        { R"({"zoom":105})", "invalid_setting zoom: 105 is not a valid setting" },
        { R"({"zoom":105.0})", "invalid_setting zoom: 105.0 is not a valid setting" },
        { R"({"zoom":250})", "invalid_setting zoom: 250 is not a valid setting" },
        { R"({"zoom":"120"})", R"(invalid_setting zoom: "120" is not a valid setting)" },
        { R"({"theme":"light","language":"fr"})", R"(invalid_setting language: "fr" is not a valid setting)" },
        { R"({"Theme":"light"})", R"(invalid_setting Theme: "light" is not a valid setting)" },
        { R"({"theme":[1,2.5,{"a":null,"b":"x\n"}],"zoom":1e16})",
            R"(invalid_setting theme: [1,2.5,{"a":null,"b":"x\n"}] is not a valid setting)" },
        { R"({"updateCheckedAt":1.5})", "invalid_setting updateCheckedAt: 1.5 is not a valid setting" },
        { R"({"zoom":1e16})", "invalid_setting zoom: 1e16 is not a valid setting" },
        { R"({"exportWatermark":null})", "invalid_setting exportWatermark: null is not a valid setting" },
        { "[]", "invalid_setting settings must be an object" },
        { R"("theme")", "invalid_setting settings must be an object" },
        { "3", "invalid_setting settings must be an object" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(answer("settingsSet", c.args), c.expected) << c.args;
        // The file began as {"theme":"dark"} and must still hold exactly that after every refusal.
        EXPECT_EQ(read_file(ws.settings_path), R"({"theme":"dark"})") << c.args;
    }
}

// A successful set writes the whole record, not just the changed members. It is pretty-printed
// with a two-space indent, in a fixed member order that differs from the sorted order of the
// reply. Fourteen member lines plus the two brace lines give sixteen newline characters, the last
// one ending the file.
TEST_F(SettingsTest, SetWritesTheWholeRecordInSixteenLines)
{
    // 120.0 is accepted, and both the reply and the file show it as the integer 120.
    EXPECT_EQ(answer("settingsSet", R"({"zoom":120.0})"), defaults_with({ { "zoom", 120 } }));
    EXPECT_EQ(read_file(ws.settings_path),
        "{\n"
        "  \"theme\": \"system\",\n"
        "  \"language\": \"system\",\n"
        "  \"motion\": \"system\",\n"
        "  \"captureHotkey\": \"Alt+Space\",\n"
        "  \"launchAtLogin\": false,\n"
        "  \"typewriter\": false,\n"
        "  \"exportWatermark\": \"\",\n"
        "  \"exportFolder\": null,\n"
        "  \"onboarded\": false,\n"
        "  \"sidebarSort\": \"edited\",\n"
        "  \"zoom\": 120,\n"
        "  \"checkUpdates\": true,\n"
        "  \"updateCheckedAt\": null,\n"
        "  \"confirmPermanentDelete\": true\n"
        "}\n");

    // Changes accumulate; every file written keeps the same shape.
    struct Step {
        std::string args;
        std::string line;
    } const steps[] = {
        { R"({"exportWatermark":"Ünïcödé \"quoted\"","theme":"dark"})", R"(  "exportWatermark": "Ünïcödé \"quoted\"",)" },
        { R"({"exportFolder":"/home/me/Exports","updateCheckedAt":1700000000000})", R"(  "updateCheckedAt": 1700000000000,)" },
        { R"({"captureHotkey":"Shift+F2","zoom":50})", R"(  "captureHotkey": "Shift+F2",)" },
        { R"({"updateCheckedAt":null,"exportFolder":null})", R"(  "exportFolder": null,)" },
    };
    for (auto const& step : steps) {
        // A leading '{' marks a reply rather than an error text. ASSERT stops the loop after a
        // failed set so later steps don't inspect a stale file.
        ASSERT_EQ(answer("settingsSet", step.args).front(), '{') << step.args;
        auto text = read_file(ws.settings_path);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16) << step.args;
        EXPECT_EQ(text.back(), '\n');
        // The surrounding newlines make the member a whole line with the expected indent. Its
        // trailing comma shows it is not the last member.
        EXPECT_NE(text.find("\n" + step.line + "\n"), std::string::npos) << text;
        // theme must still come before confirmPermanentDelete, so the member order survives each
        // rewrite.
        EXPECT_LT(text.find("\"theme\""), text.find("\"confirmPermanentDelete\""));
    }
    // The last step put exportFolder and updateCheckedAt back to null, so only four members differ
    // from the defaults.
    EXPECT_EQ(answer("settingsGet", "{}"),
        defaults_with({ { "zoom", 50 }, { "theme", "dark" }, { "captureHotkey", "Shift+F2" }, { "exportWatermark", "Ünïcödé \"quoted\"" } }));
}

// A truncated file counts as no file, so set writes the defaults plus the change and zoom 90 is
// lost. Once the file is well formed, zoom 90 survives, while the invalid hotkey K reverts to
// Alt+Space and the unknown member is not written back.
TEST_F(SettingsTest, SetOverADamagedFileWritesACompleteOne)
{
    write_file(ws.settings_path, R"({"captureHotkey":"K","zoom":90,"unknown":1)");
    EXPECT_EQ(answer("settingsSet", R"({"onboarded":true})"), defaults_with({ { "onboarded", true } }));
    write_file(ws.settings_path, R"({"captureHotkey":"K","zoom":90,"unknown":1})");
    EXPECT_EQ(answer("settingsSet", R"({"onboarded":true})"), defaults_with({ { "onboarded", true }, { "zoom", 90 } }));
    auto text = read_file(ws.settings_path);
    EXPECT_NE(text.find("\n  \"captureHotkey\": \"Alt+Space\",\n"), std::string::npos);
    EXPECT_EQ(text.find("unknown"), std::string::npos);
    // Still sixteen lines, so unknown members never add lines to the saved record.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);
}

// apply_setting runs on a fresh Settings each time. It returns whether the value was taken and, on
// refusal, must leave the record equal to a default one.
TEST(Settings, ValueRules)
{
    std::string emoji80;
    for (int i = 0; i < 80; ++i)
        emoji80 += "\xF0\x9F\x98\x80";
    std::string const folder1024 = "/" + std::string(1023, 'f');
    // The rules per case: emoji80 sits at the accepted watermark length and one more character is
    // refused. exportFolder must be absolute, at most 1024 bytes long and free of tabs.
    // updateCheckedAt must be an integer from 0 to 9007199254740991, the largest integer a double
    // holds exactly.
    struct Case {
        std::string key;
        Json value;
        bool accepted;
    } const cases[] = {
        { "exportWatermark", emoji80, true },
        { "exportWatermark", emoji80 + "x", false },
        { "exportWatermark", "", true },
        { "exportWatermark", "line\nfeed", false },
        { "exportWatermark", "c1 \xC2\x85", false },
        { "exportFolder", "Documents", false },
        { "exportFolder", "", false },
        { "exportFolder", folder1024, true },
        { "exportFolder", folder1024 + "f", false },
        { "exportFolder", "/tab\there", false },
        { "exportFolder", nullptr, true },
        { "updateCheckedAt", -1, false },
        { "updateCheckedAt", 9007199254740992u, false },
        { "updateCheckedAt", 1.5, false },
        { "updateCheckedAt", 0, true },
        { "updateCheckedAt", 9007199254740991u, true },
        { "updateCheckedAt", "5", false },
        { "theme", "Dark", false },
        { "language", "zh-Hans", true },
        { "motion", "off", true },
        { "sidebarSort", "titleDesc", true },
        { "typewriter", 1, false },
        { "checkUpdates", false, true },
        { "zoom", true, false },
        { "zoom", -40, true },
        { "nope", 1, false },
    };
    for (auto const& c : cases) {
        Settings settings;
        EXPECT_EQ(apply_setting(settings, c.key, c.value), c.accepted) << c.key << " " << c.value.dump();
        if (!c.accepted) {
            // Comparing with Settings{} proves that a refused value changed no member at all.
            EXPECT_EQ(settings, Settings {}) << c.key;
        }
    }

    // Unlike settingsSet, apply_setting coerces any number. It rounds to the nearest ten with
    // halves going up (105 gives 110, 104.99 gives 100) and clamps to 50 through 200, so -1e300
    // stores 50 and -40 is accepted; a boolean is still refused.
    struct Zoom {
        Json value;
        uint16_t stored;
    } const zooms[] = { { 104, 100 }, { 105, 110 }, { 7, 50 }, { 1000, 200 }, { 104.99, 100 }, { -1e300, 50 }, { 120.0, 120 } };
    for (auto const& z : zooms) {
        Settings settings;
        ASSERT_TRUE(apply_setting(settings, "zoom", z.value));
        EXPECT_EQ(settings.zoom, z.stored) << z.value.dump();
    }
}

// Accelerators are accepted only in one canonical spelling: each modifier at most once, in the
// order Ctrl, Alt, Shift, Cmd, then one key. A letter or digit needs a modifier other than Shift
// alone. F1 to F20 may stand alone but take no leading zero. Named keys are capitalized words such
// as Space, BracketLeft or Backquote, yet Shift+Space and Cmd+Enter are refused.
TEST(Settings, Accelerators)
{
    for (std::string_view text : { "Alt+Space", "Shift+Cmd+K", "Ctrl+Alt+Shift+Cmd+0", "F13", "Shift+F2", "Cmd+BracketLeft",
             "F1", "F20", "Ctrl+9", "Alt+Backquote", "Alt+Shift+F10" })
        EXPECT_TRUE(is_valid_accelerator(text)) << text;
    for (std::string_view text : { "Cmd+Shift+K", "Shift+K", "K", "Cmd+k", "Cmd+F21", "Cmd+F05", "Alt+Ctrl+Space", "Cmd+Cmd+K",
             "Cmd+", "Cmd + K", "", "F0", "Shift", "Cmd", "+K", "Ctrl++K", "Cmd+space", "Meta+K", "Shift+Space", "Cmd+Enter" })
        EXPECT_FALSE(is_valid_accelerator(text)) << text;
}

}
}
