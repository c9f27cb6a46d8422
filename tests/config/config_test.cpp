/*
 * Checks the embedded application configuration and design tokens against exact expected values.
 * app_config returns the parsed document, and the tests pin its identity, page list, security
 * policy, single window, capabilities, updater and bundle fields. Other tests check that the
 * embedded texts match the source files byte for byte and that parse_app_config names the faulty
 * path for damaged copies. Design tokens are looked up by name, and a name with no value gives
 * nullopt.
 */
#include "app_config.hpp"
#include "embedded.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "support/locations.hpp"

namespace {

using qm::config::app_config;
using testing::ElementsAre;
using testing::HasSubstr;

// Binary mode keeps the bytes as they are, so the comparison with the embedded text is byte for
// byte.
std::string read_source(char const* relative)
{
    std::ifstream file(qm::test::source_path(relative), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(AppConfig, IdentityAndPages)
{
    auto const& config = app_config();
    EXPECT_EQ(config.product_name, "Quillmere");
    EXPECT_EQ(config.version, "0.7.0");
    EXPECT_EQ(config.identifier, "app.quillmere.desktop");
    EXPECT_EQ(config.description, "Quillmere desktop shell");
    EXPECT_EQ(config.dev_url, "http://localhost:1425");
    EXPECT_THAT(config.pages, ElementsAre("/index.html", "/capture.html", "/export.html"));
}

// The whole policy string is compared, so any added, removed or reordered directive fails.
TEST(AppConfig, ContentSecurityPolicyIsExact)
{
    EXPECT_EQ(app_config().csp,
        "default-src 'self' ipc: http://ipc.localhost; "
        "img-src 'self' data: blob: qmimg: http://qmimg.localhost; "
        "style-src 'self' 'unsafe-inline'; "
        "font-src 'self' data:; "
        "script-src 'self'; "
        "connect-src ipc: http://ipc.localhost");
}

// Only main is a configured window; capture has a capability below but no window entry here.
TEST(AppConfig, TheOneConfiguredWindowIsMain)
{
    auto const& config = app_config();
    ASSERT_EQ(config.windows.size(), 1u);
    auto const* main = config.window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->url, "index.html");
    EXPECT_EQ(main->title, "Quillmere");
    EXPECT_TRUE(main->create_at_start);
    EXPECT_EQ(main->width, 1120);
    EXPECT_EQ(main->height, 720);
    EXPECT_EQ(main->min_width, 760);
    EXPECT_EQ(main->min_height, 520);
    EXPECT_FALSE(main->native_drag_drop);
    EXPECT_TRUE(main->decorations);
    EXPECT_EQ(main->linux_title_bar, "window-manager");
    EXPECT_EQ(main->macos_title_bar_style, "overlay");
    EXPECT_EQ(main->macos_buttons_x, 16);
    EXPECT_EQ(main->macos_buttons_y, 30);
    EXPECT_EQ(config.window("capture"), nullptr);
}

// Comparing main's permission count with the size of a set built from it shows all 100 are
// distinct.
TEST(AppConfig, CapabilitiesGrantTheirWindowsExactlyTheirCommands)
{
    auto const& config = app_config();
    ASSERT_EQ(config.capabilities.size(), 2u);
    auto const& main = config.capabilities[0];
    auto const& capture = config.capabilities[1];
    EXPECT_EQ(main.identifier, "default");
    EXPECT_THAT(main.windows, ElementsAre("main"));
    EXPECT_EQ(main.permissions.size(), 100u);
    EXPECT_EQ(std::set<std::string>(main.permissions.begin(), main.permissions.end()).size(), 100u);
    EXPECT_EQ(capture.identifier, "capture");
    EXPECT_THAT(capture.windows, ElementsAre("capture"));
    EXPECT_THAT(capture.permissions,
        ElementsAre("event:emit", "event:emit_to", "event:listen", "event:unlisten", "window:theme", "window:set_theme"));

    // The page interface the host's start-up script offers must be granted to the main window.
    for (auto const* command : { "event:listen", "event:unlisten", "window:start_dragging", "window:hide",
             "window:close", "window:set_theme", "app:version", "menu:set_as_app_menu" })
        EXPECT_TRUE(main.allows(command)) << command;
    // capture is granted only its six listed permissions, so window:hide is refused.
    EXPECT_TRUE(capture.allows("window:set_theme"));
    EXPECT_FALSE(capture.allows("window:hide"));
    EXPECT_EQ(config.capability_for_window("capture"), &capture);
    // A window with no capability gets nullptr.
    EXPECT_EQ(config.capability_for_window("export-3"), nullptr);
}

// The updater and support fields are empty while both plugin entries are still present.
TEST(AppConfig, UpdaterAndSupportStayUnconfigured)
{
    auto const& config = app_config();
    EXPECT_TRUE(config.updater.endpoints.empty());
    EXPECT_EQ(config.updater.pubkey, "");
    EXPECT_TRUE(config.updater.require_signed_version);
    EXPECT_EQ(config.family.support_url, "");
    EXPECT_TRUE(config.plugins.contains("updater"));
    EXPECT_TRUE(config.plugins.contains("family"));
}

TEST(AppConfig, BundleData)
{
    auto const& config = app_config();
    EXPECT_THAT(config.icons, ElementsAre("icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"));
    EXPECT_EQ(config.minimum_macos_version, "10.13");
}

TEST(AppConfig, EmbedsTheSourceFilesByteForByte)
{
    EXPECT_EQ(qm::config::embedded_app_config(), read_source("config/quillmere.json"));
    EXPECT_EQ(qm::config::embedded_design_tokens(), read_source("web/shared/design/tokens.json"));
}

TEST(AppConfig, ADamagedDocumentNamesWhatIsWrong)
{
    // Each damaged copy changes the first match of one spot in the embedded text, and the error
    // names its path, as config.windows[0].width shows for a width that is no longer a number.
    auto text = std::string(qm::config::embedded_app_config());
    EXPECT_EQ(qm::config::parse_app_config("{").error(), "the configuration is not JSON");

    auto without_csp = text;
    without_csp.replace(without_csp.find("\"csp\""), 5, "\"cspx\"");
    EXPECT_EQ(qm::config::parse_app_config(without_csp).error(), "config.security.csp is missing");

    auto bad_width = text;
    bad_width.replace(bad_width.find("1120"), 4, "\"wide\"");
    EXPECT_EQ(qm::config::parse_app_config(bad_width).error(), "config.windows[0].width must be a whole number");

    auto unknown_capability = text;
    // Only the first quoted capture is renamed, so the document now names panel while nothing
    // defines it.
    unknown_capability.replace(unknown_capability.find("\"capture\""), 9, "\"panel\"");
    EXPECT_THAT(qm::config::parse_app_config(unknown_capability).error(), HasSubstr("names panel, which is not defined"));
}

// design_token returns a token's value as text, or nullopt for a name with no value; design_tokens
// gives the whole parsed file for other lookups.
TEST(DesignTokens, TheCapturePanelCornerComesFromTheTokenFile)
{
    EXPECT_EQ(qm::config::design_token("radius-md"), "16px");
    EXPECT_EQ(qm::config::design_token("nav-height"), "56px");
    EXPECT_EQ(qm::config::design_token("shadow-float"), std::nullopt);
    EXPECT_EQ(qm::config::design_token("nope"), std::nullopt);
    EXPECT_EQ(qm::config::design_tokens().at("name"), "Keld Design System");
    EXPECT_EQ(qm::config::design_tokens().at("color").at("tokens").size(), 27u);
}

}
