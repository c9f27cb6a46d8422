// An update through the assembled application in this process: the real GTK
// program and the packaged main page, configured with an update endpoint and a
// key, against the updater tests' HTTPS server on 127.0.0.1 and a program
// folder at 0.7.0. The page checks at start, shows the notice, and installs
// from its button. Runs under tools/with-display.sh.

#include <filesystem>

#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/gtk/gtk_application.hpp"
#include "support/fixtures.hpp"
#include "support/home.hpp"
#include "support/https_server.hpp"
#include "support/update_material.hpp"
#include "support/web_view.hpp"

namespace qm::app::test {
namespace {

using namespace qm::test::update;
using qm::test::js;
using qm::test::read_file;
using qm::test::run_until;

qm::test::TempDir* home = nullptr;
Material* material = nullptr;
qm::test::HttpsServer* server = nullptr;
GtkApplication* application = nullptr;
gtk::Program* program = nullptr;

std::string programs()
{
    return *home / "programs";
}

std::string folder()
{
    return programs() + "/Quillmere";
}

std::string settings_file()
{
    return *home / ".config/app.quillmere.desktop/settings.json";
}

WebKitWebView* main_view()
{
    return program->web_views().view("main");
}

bool page_loaded()
{
    auto* view = main_view();
    if (!view || webkit_web_view_is_loading(view))
        return false;
    char const* uri = webkit_web_view_get_uri(view);
    return uri && std::string(uri) == "qmapp://localhost/index.html";
}

// What the update notice shows: "" when it is not there, else its title,
// its status line and its button's text, separated by "|", with "bar" for
// a progress bar in the status line.
std::string notice()
{
    return js(main_view(), R"js(
        const card = document.querySelector(".kd-update");
        if (!card) return "";
        const status = card.querySelector("[role=status]");
        const bar = status.querySelector("[role=progressbar]");
        const button = card.querySelector(".qm-notice__action");
        const shown = getComputedStyle(button).visibility === "hidden" ? "(hidden)" : button.textContent;
        return [card.querySelector("h2").textContent, bar ? "bar" : status.textContent, shown].join("|");
    )js");
}

bool notice_is(std::string const& expected)
{
    return notice() == expected;
}

void press_notice_button()
{
    EXPECT_EQ(js(main_view(), "document.querySelector('.kd-update .qm-notice__action').click(); return 'pressed';"), "pressed");
}

// A fresh start of the page: the settings forget the day's check, so the
// start-up check runs again.
void restart_page()
{
    std::filesystem::remove(settings_file());
    ASSERT_EQ(js(main_view(), "window.qmBeforeRestart = true; return 'marked';"), "marked");
    webkit_web_view_reload(main_view());
    ASSERT_TRUE(run_until([] { return page_loaded() && js(main_view(), "return String(!window.qmBeforeRestart);") == "true"; }));
}

class Update : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        material = new Material();
        server = new qm::test::HttpsServer(material->dir / "tls.crt", material->dir / "tls.key");
        lay_out_program(folder(), "0.7.0");
        application = gtk_application_new("app.quillmere.desktop.test.update", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
        // The test's own configuration: the shipped one, the product's
        // environment and command line stay as they are.
        auto inputs = gtk::startup_inputs(Environment::of_process());
        inputs.updater = UpdaterConfig { k_endpoint, material->pubkey };
        inputs.version = "0.7.0";
        inputs.program_folder = folder();
        TransportOptions transport;
        transport.ca_file = material->dir / "tls.crt";
        transport.connect_to = { fmt::format("{}:443:127.0.0.1:{}", k_host, server->port()) };
        transport.no_proxy = true;
        program = new gtk::Program(application, std::move(inputs), std::move(transport));
        ASSERT_TRUE(run_until([] { return program->set_up(); }));
        ASSERT_FALSE(program->setup_error()) << *program->setup_error();
        // The first start's own check (nothing is published yet) has kept its
        // time and asked the server; nothing of it is left to come.
        ASSERT_TRUE(run_until([] { return page_loaded() && server->requests(k_manifest_path) == 1; }));
    }

    // Offers `bytes` at a path of their own, signed with `signature`; the
    // download is held after its head when `hold` is given.
    static void publish(std::string const& name, std::string const& bytes, std::string const& signature,
        std::shared_ptr<qm::test::HttpsHold> hold = nullptr)
    {
        auto path = fmt::format("/dl/{}/{}", name, k_archive_name);
        server->route(path, { 200, bytes, true, {}, std::move(hold) });
        Json entry = { { "url", fmt::format("https://{}{}", k_host, path) }, { "signature", signature } };
        server->route(k_manifest_path, { .status = 200, .body = Json { { "version", "0.8.0" }, { "platforms", { { platform_key(), entry } } } }.dump() });
    }
};

TEST_F(Update, ATamperedArchiveIsRefusedAndAGoodOneInstallsFromTheNotice)
{
    // Tampered: one flipped byte under the good signature.
    auto flipped = material->good;
    flipped[flipped.size() / 2] ^= 0x01;
    publish("tampered", flipped, material->good_signature);
    auto before = snapshot(programs());
    restart_page();
    EXPECT_TRUE(run_until([] { return notice_is("New version 0.8.0||Update"); })) << notice();
    // The start-up check kept its time before it ran.
    EXPECT_TRUE(Json::parse(read_file(settings_file()))["updateCheckedAt"].is_number_integer());
    press_notice_button();
    EXPECT_TRUE(run_until([] { return notice_is("New version 0.8.0|Couldn’t download the update|Update"); })) << notice();
    EXPECT_EQ(snapshot(programs()), before) << "the program folder or a temporary beside it changed";
    EXPECT_EQ(names_in(programs()), std::vector<std::string> { "Quillmere" });

    // Good: the download is held after its head, so the bar can be seen.
    auto hold = std::make_shared<qm::test::HttpsHold>();
    publish("good", material->good, material->good_signature, hold);
    restart_page();
    EXPECT_TRUE(run_until([] { return notice_is("New version 0.8.0||Update"); })) << notice();
    press_notice_button();
    EXPECT_TRUE(run_until([] { return notice_is("New version 0.8.0|bar|(hidden)"); })) << notice();
    EXPECT_EQ(js(main_view(), "return document.querySelector('.kd-update [role=progressbar]').getAttribute('aria-label');"), "Downloading");
    hold->release();
    EXPECT_TRUE(run_until([] { return notice_is("New version 0.8.0||Reopen to finish"); })) << notice();
    EXPECT_EQ(Json::parse(read_file(folder() + "/bundle.json"))["version"], "0.8.0");
    EXPECT_EQ(read_file(folder() + "/bin/quillmere"), "#!/bin/sh\necho 0.8.0\n");
    auto names = names_in(programs());
    ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0].rfind(".Quillmere.old-", 0), 0u) << names[0];
}

}
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A fresh home before GTK reads anything from it.
    qm::app::test::home = new qm::test::TempDir;
    qm::test::use_home(qm::app::test::home->path());
    ::setenv("XDG_CONFIG_DIRS", (qm::app::test::home->path() + "/xdg").c_str(), 1);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("display tests: no display; run them through tools/with-display.sh\n", stderr);
        return 1;
    }
    int status = RUN_ALL_TESTS();
    delete qm::app::test::home;
    std::fflush(stderr);
    ::_exit(status);
}
