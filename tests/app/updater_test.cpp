// The updater end to end without a display: real libcurl against an HTTPS
// server on 127.0.0.1, keys and signatures from minisign, archives from tar,
// a program folder at 0.7.0. Also the archive rules on hostile archives
// made with libarchive, and the relaunch.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <random>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "app/platform/linux/curl_http.hpp"
#include "app/update/install.hpp"
#include "app/update/relaunch.hpp"
#include "app/update/state.hpp"
#include "host_fixture.hpp"
#include "support/connect_proxy.hpp"
#include "support/https_server.hpp"
#include "support/update_material.hpp"

namespace qm::app::test {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;
using ::testing::HasSubstr;
using qm::test::read_file;
using qm::test::write_file;
using namespace qm::test::update;

class Updater : public HostFixture {
protected:
    // The material (keys, signatures, archives, TLS files) and the HTTPS server are built once for
    // the whole suite; the server serves the material's own tls.crt and tls.key, which is why each
    // test's client names the same tls.crt as its CA file.
    static void SetUpTestSuite()
    {
        s_material = new Material();
        s_server = new qm::test::HttpsServer(s_material->dir / "tls.crt", s_material->dir / "tls.key");
    }
    static void TearDownTestSuite()
    {
        // The server goes first, in the reverse order of creation, since it was started from files
        // inside the material's folder.
        delete s_server;
        delete s_material;
    }

    void SetUp() override
    {
        TransportOptions transport;
        transport.ca_file = s_material->dir / "tls.crt";
        // connect_to sends every connection for k_host on port 443 to the local server's port, so
        // URLs, the manifest and redirects can all keep naming k_host.
        transport.connect_to = { fmt::format("{}:443:127.0.0.1:{}", k_host, s_server->port()) };
        transport.no_proxy = true;
        http = std::make_unique<CurlHttpClient>(transport);
        // make_app reads adjust_platform, so this must be set before make_app below; the app then
        // fetches through this test's client, and replacing *http later changes what the app uses.
        adjust_platform = [this](Platform& platform) { platform.http = http.get(); };
        programs = dir / "programs";
        folder = programs + "/Quillmere";
        lay_out_program(folder, "0.7.0");
        inputs.updater = UpdaterConfig { k_endpoint, s_material->pubkey };
        inputs.version = "0.7.0";
        inputs.program_folder = folder;
        make_app();
        // A pointer into the app's own state; the tests read and change its fields directly to
        // reach states the calls alone would not produce.
        updater = app->state().get<UpdaterState>();
        // Every test starts with a good 0.8.0 update on offer; a test that needs something else
        // publishes again, which replaces the manifest route.
        publish(s_material->good, s_material->good_signature);
    }

    // The manifest offers `bytes` at a path of its own, signed with `signature`.
    void publish(std::string const& bytes, std::string const& signature, std::optional<uint64_t> size = std::nullopt,
        std::string const& version = "0.8.0")
    {
        // s_published counts across the whole suite, so every archive gets a path of its own and a
        // later publish never replaces an earlier archive's route.
        auto path = fmt::format("/dl/{}/{}", ++s_published, k_archive_name);
        s_server->route(path, { .status = 200, .body = bytes });
        offer(fmt::format("https://{}{}", k_host, path), signature, size, version);
    }

    void offer(std::string const& url, std::string const& signature, std::optional<uint64_t> size = std::nullopt,
        std::string const& version = "0.8.0")
    {
        // The entry always has url and signature; size is added only when given, which lets a case
        // claim a size one byte more or less than what is served.
        Json entry = { { "url", url }, { "signature", signature } };
        if (size)
            entry["size"] = *size;
        // The manifest has a single platform entry, keyed by platform_key(), and replaces whatever
        // manifest was routed before.
        s_server->route(k_manifest_path, { .status = 200, .body = Json { { "version", version }, { "platforms", { { platform_key(), entry } } } }.dump() });
    }

    std::vector<Json> progress_events()
    {
        // Pending main-loop work runs first, so progress events posted from the installation reach
        // the fake views before they are read; the list holds every update-progress event since
        // the app was made.
        fake.main.run_pending();
        std::vector<Json> events;
        for (auto const& event : fake.views.events_named("update-progress"))
            events.push_back(event.payload);
        return events;
    }

    static inline Material* s_material = nullptr;
    static inline qm::test::HttpsServer* s_server = nullptr;
    static inline int s_published = 0;
    std::unique_ptr<CurlHttpClient> http;
    std::string programs;
    std::string folder;
    UpdaterState* updater = nullptr;
};

TEST_F(Updater, ChecksDownloadsVerifiesAndSwapsInTheNewTree)
{
    // The check must find 0.8.0 before the install, since the install works on what the last check
    // found.
    auto check = call("update_check", "{}");
    ASSERT_TRUE(check.ok) << check.value;
    EXPECT_EQ(check.value, (Json { { "available", true }, { "version", "0.8.0" } }));

    auto installed = call("update_install", "{}");
    ASSERT_TRUE(installed.ok) << installed.value;
    EXPECT_EQ(installed.value, (Json { { "version", "0.8.0" } }));

    auto events = progress_events();
    ASSERT_FALSE(events.empty());
    // The last event reports the whole archive, done equal to total; the loop below demands that
    // done strictly grows, so no event repeats an earlier count.
    uint64_t size = s_material->good.size();
    EXPECT_EQ(events.back(), (Json { { "done", size }, { "total", size } }));
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LT(events[i - 1]["done"].get<uint64_t>(), events[i]["done"].get<uint64_t>());

    EXPECT_EQ(Json::parse(read_file(folder + "/bundle.json"))["version"], "0.8.0");
    EXPECT_EQ(read_file(folder + "/bin/quillmere"), "#!/bin/sh\necho 0.8.0\n");
    // The executable bit of bin/quillmere must survive unpacking, not just its bytes.
    struct stat program {};
    ASSERT_EQ(::stat((folder + "/bin/quillmere").c_str(), &program), 0);
    EXPECT_TRUE(program.st_mode & S_IXUSR);
    // The old tree waits beside it, whole; nothing else is left.
    auto names = names_in(programs);
    ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    // The hidden old tree is expected first in the listing, its name starting with the folder's
    // name after a dot and ".old-".
    EXPECT_EQ(names[0].rfind(".Quillmere.old-", 0), 0u) << names[0];
    EXPECT_EQ(names[1], "Quillmere");
    EXPECT_EQ(Json::parse(read_file(programs + "/" + names[0] + "/bundle.json"))["version"], "0.7.0");
    // The pending update stays; the next start clears the old tree away.
    EXPECT_EQ(updater->pending->version, "0.8.0");
    // remove_old_trees is what a start runs; after it only the program folder is left.
    remove_old_trees(folder);
    EXPECT_EQ(names_in(programs), std::vector<std::string> { "Quillmere" });
}

TEST_F(Updater, AnyTamperingIsRefusedWithTheFolderAsItWas)
{
    auto const& m = *s_material;
    auto comment = fmt::format("file:{} version:0.8.0", k_archive_name);
    auto flipped = m.good;
    // One bit of the middle byte is flipped, so the size stays the same and only the signature
    // check can catch it.
    flipped[flipped.size() / 2] ^= 0x01;
    // Properly signed below, so only the bundle.json version check can refuse it.
    auto disagreeing = m.archive("0.7.9", "disagreeing");
    auto redirect_path = fmt::format("/dl/redirect/{}", k_archive_name);
    // The redirect points at the first published archive over plain http; the installation must
    // not follow it there.
    s_server->route(redirect_path, { .status = 302, .location = fmt::format("http://{}/dl/1/{}", k_host, k_archive_name) });

    struct Case {
        std::function<void()> publish;
        std::string message;
        char const* why;
    };
    // Each case: how to publish it, the exact message expected (empty means only the download
    // prefix is checked) and a label for the trace.
    Case const cases[] = {
        { [&] { publish(flipped, m.good_signature); }, "the update's signature is not valid", "a flipped byte" },
        { [&] { publish(m.good, m.sign(m.good, comment, m.other_secret)); }, "the update was signed with another key", "another key" },
        { [&] { publish(m.good, m.sign(m.good, fmt::format("file:{} version:0.9.0", k_archive_name))); },
            "the update's signature is not valid", "a trusted comment naming another version" },
        { [&] { publish(m.good, m.sign(m.good, "file:other.tar.gz version:0.8.0")); },
            "the update's signature is not valid", "a trusted comment naming another file" },
        { [&] { publish(disagreeing, m.sign(disagreeing, comment)); },
            "the update's bundle.json says version 0.7.9, not 0.8.0", "a disagreeing bundle.json" },
        { [&] { publish(m.good, m.good_signature, m.good.size() + 1); },
            fmt::format("the update could not be downloaded: {} bytes of {} arrived", m.good.size(), m.good.size() + 1),
            "fewer bytes than the manifest's size" },
        { [&] { publish(m.good, m.good_signature, m.good.size() - 1); },
            fmt::format("the update could not be downloaded: the download is larger than {} bytes", m.good.size() - 1),
            "more bytes than the manifest's size" },
        { [&] { offer(fmt::format("https://{}{}", k_host, redirect_path), m.good_signature); },
            "", "a redirect to plain http" },
    };
    // Taken once before all cases; every refusal must leave the program folder and its
    // surroundings exactly like this, temporaries included.
    auto before = snapshot(programs);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        c.publish();
        // Each manifest is itself valid, so the check succeeds and only the installation refuses.
        ASSERT_TRUE(call("update_check", "{}").ok);
        auto refused = call("update_install", "{}");
        ASSERT_FALSE(refused.ok);
        EXPECT_EQ(refused.value["code"], "io");
        if (c.message.empty())
            EXPECT_THAT(refused.value["message"].get<std::string>(), HasSubstr("the update could not be downloaded: "));
        else
            EXPECT_EQ(refused.value["message"], c.message);
        EXPECT_EQ(snapshot(programs), before) << "the program folder or a temporary beside it changed";
        EXPECT_EQ(names_in(programs), std::vector<std::string> { "Quillmere" });
    }
    // The flag was cleared each time: a good update still installs.
    publish(m.good, m.good_signature);
    ASSERT_TRUE(call("update_check", "{}").ok);
    EXPECT_TRUE(call("update_install", "{}").ok);
}

TEST_F(Updater, ChecksAnswerNothingNewOrFailWithTheirText)
{
    auto const& m = *s_material;
    // The offered version equals the running one, so nothing is available and the version is null.
    publish(m.good, m.good_signature, std::nullopt, "0.7.0");
    EXPECT_EQ(call("update_check", "{}").value, (Json { { "available", false }, { "version", nullptr } }));
    // A check that found nothing leaves nothing to install.
    auto none = call("update_install", "{}");
    // Installing after a check that found nothing is refused with not_found.
    EXPECT_EQ(none.value, (Json { { "code", "not_found" }, { "message", "no update to install: check first" } }));

    publish(m.good, m.good_signature);
    // From here pending is 0.8.0, and the failing checks below must not change it.
    ASSERT_EQ(call("update_check", "{}").value["available"], true);
    struct Case {
        qm::test::HttpsResponse manifest;
        char const* message;
    };
    // The second body is one byte over k_manifest_limit, and its expected text spells out the
    // limit's value, so changing the constant means changing this text too.
    Case const failures[] = {
        { { .status = 200, .body = "{\"version\": 8}" }, "the update manifest is not valid: `version` is not a string" },
        { { .status = 200, .body = std::string(k_manifest_limit + 1, ' ') }, "the download is larger than 1048576 bytes" },
        { { .status = 404 }, "404" },
        { { .status = 200, .body = Json { { "version", "0.9.0" }, { "platforms", Json::object() } }.dump() }, "" },
    };
    for (auto const& c : failures) {
        s_server->route(k_manifest_path, c.manifest);
        auto answer = call("update_check", "{}");
        // The empty message marks the one case that is not a failure: a manifest with no entry for
        // this platform.
        if (*c.message == '\0') {
            // No entry for this platform: nothing to offer, and nothing pending.
            EXPECT_EQ(answer.value, (Json { { "available", false }, { "version", nullptr } }));
            // Unlike a failed check, a check that finds no entry for this platform clears pending.
            EXPECT_FALSE(updater->pending);
            continue;
        }
        ASSERT_FALSE(answer.ok) << c.message;
        EXPECT_EQ(answer.value["code"], "io");
        EXPECT_THAT(answer.value["message"].get<std::string>(), HasSubstr(c.message));
        // A failed check keeps what the last one found.
        EXPECT_EQ(updater->pending->version, "0.8.0");
    }

    // A server our CA file does not vouch for is not asked anything.
    TransportOptions untrusted;
    // The same routing as the fixture's client but no ca_file, so the server's certificate cannot
    // be verified.
    untrusted.connect_to = { fmt::format("{}:443:127.0.0.1:{}", k_host, s_server->port()) };
    untrusted.no_proxy = true;
    CurlHttpClient stranger(untrusted);
    // The request count must not move: the fetch fails before any request reaches the manifest
    // route.
    auto before = s_server->requests(k_manifest_path);
    EXPECT_FALSE(stranger.fetch(k_endpoint, 1024, std::chrono::seconds(20)));
    EXPECT_EQ(s_server->requests(k_manifest_path), before);
    // The fixture's own client, which trusts the server, still refuses a plain http URL.
    EXPECT_FALSE(http->fetch(fmt::format("http://{}{}", k_host, k_manifest_path), 1024, std::chrono::seconds(20)));
}

// The system's proxy settings, as GIO's resolver answers for each URL, carry
// the check and the download; where they say direct, curl's own reading of
// the environment does not send it through a proxy after all.
TEST_F(Updater, TheSystemsProxyCarriesTheCheckAndTheDownload)
{
    // A CONNECT proxy that forwards to the server's port; the proxied client has no connect_to, so
    // the proxy alone gets it to the local server.
    qm::test::ConnectProxy proxy(s_server->port());
    auto proxy_url = fmt::format("http://127.0.0.1:{}", proxy.port());
    // A resolver that sends every URL through the proxy, with no hosts ignored.
    g_autoptr(GProxyResolver) through = g_simple_proxy_resolver_new(proxy_url.c_str(), nullptr);
    TransportOptions proxied;
    proxied.ca_file = s_material->dir / "tls.crt";
    proxied.proxy_resolver = through;
    *http = CurlHttpClient(proxied);

    auto check = call("update_check", "{}");
    ASSERT_TRUE(check.ok) << check.value;
    auto installed = call("update_install", "{}");
    ASSERT_TRUE(installed.ok) << installed.value;
    auto const target = fmt::format("{}:443", k_host);
    // One CONNECT to k_host:443 for the check and one for the download, in that order.
    EXPECT_EQ(proxy.targets(), (std::vector<std::string> { target, target }));
    EXPECT_EQ(read_file(folder + "/bin/quillmere"), "#!/bin/sh\necho 0.8.0\n");

    // Direct for this host, with the environment naming a proxy that is not there.
    char const* hosts[] = { k_host, nullptr };
    // The same proxy, but k_host is in the ignore list, so the resolver answers direct for it.
    g_autoptr(GProxyResolver) direct = g_simple_proxy_resolver_new(proxy_url.c_str(), const_cast<char**>(hosts));
    TransportOptions around = proxied;
    around.proxy_resolver = direct;
    // Going direct, the connection needs connect_to again to reach the local server.
    around.connect_to = { fmt::format("{}:443:127.0.0.1:{}", k_host, s_server->port()) };
    ::setenv("https_proxy", "http://127.0.0.1:9", 1);
    // The fetch succeeds only if the https_proxy set just above, a port where the environment
    // names a proxy that is not there, is ignored; the variable is removed right after.
    auto fetched = CurlHttpClient(around).fetch(k_endpoint, 4096, std::chrono::seconds(20));
    ::unsetenv("https_proxy");
    EXPECT_TRUE(fetched) << fetched.error();
    // Still two targets: the direct fetch did not pass through the proxy.
    EXPECT_EQ(proxy.targets().size(), 2u);

    // GIO's generic SOCKS is offered as its versions, the newest first.
    g_autoptr(GProxyResolver) socks = g_simple_proxy_resolver_new("socks://127.0.0.1:1080", nullptr);
    // proxy_for turns GIO's plain socks scheme into socks5 for curl.
    EXPECT_EQ(proxy_for(socks, k_endpoint), std::string("socks5://127.0.0.1:1080"));
}

TEST_F(Updater, RefusesWithoutConfigurationFolderOrKey)
{
    auto not_configured = Json { { "code", "not_implemented" }, { "message", "the updater is not configured (docs/updater.md)" } };
    // The fixture configured the updater, so status reports true.
    EXPECT_EQ(call("update_status", "{}").value, (Json { { "configured", true } }));
    EXPECT_EQ(call("update_install", "{}").value, (Json { { "code", "not_found" }, { "message", "no update to install: check first" } }));

    ASSERT_TRUE(call("update_check", "{}").ok);
    // Cleared after a good check, so the only thing missing is the program folder.
    updater->program_folder.reset();
    EXPECT_EQ(call("update_install", "{}").value,
        (Json { { "code", "io" }, { "message", "no program folder to update (not running from an app bundle)" } }));

    // A bad key is caught by the check itself, before any download.
    updater->config->pubkey = "not a key";
    EXPECT_EQ(call("update_check", "{}").value, (Json { { "code", "io" }, { "message", "the update key is not valid" } }));

    {
        // Set under the mutex the installer uses, making the app see an installation already
        // running.
        std::lock_guard lock(updater->installing_mutex);
        updater->installing = true;
    }
    updater->program_folder = folder;
    updater->config->pubkey = s_material->pubkey;
    EXPECT_EQ(call("update_install", "{}").value, (Json { { "code", "io" }, { "message", "an update is already being installed" } }));
    // The refused installation posted no progress at all.
    EXPECT_TRUE(progress_events().empty());
    updater->installing = false;

    // Without a configuration, check and install both answer not_implemented and status reports
    // false.
    updater->config.reset();
    EXPECT_EQ(call("update_status", "{}").value, (Json { { "configured", false } }));
    EXPECT_EQ(call("update_check", "{}").value, not_configured);
    EXPECT_EQ(call("update_install", "{}").value, not_configured);
    // None of the refusals above touched the program folder.
    EXPECT_EQ(names_in(programs), std::vector<std::string> { "Quillmere" });
}

template<typename Condition>
bool wait_until(Condition condition)
{
    // Polls up to 4000 times, 5 ms apart, about 20 seconds in all, then checks once more so a
    // condition met right at the end still counts.
    for (int i = 0; i < 4000; ++i) {
        if (condition())
            return true;
        ::usleep(5000);
    }
    return condition();
}

TEST_F(Updater, ASecondInstallationWhileOneRunsIsRefused)
{
    auto hold = std::make_shared<qm::test::HttpsHold>();
    auto path = fmt::format("/dl/held/{}", k_archive_name);
    // The hold keeps this route's response back until release(), so the first installation stays
    // busy downloading.
    s_server->route(path, { 200, s_material->good, true, {}, hold });
    offer(fmt::format("https://{}{}", k_host, path), s_material->good_signature);
    ASSERT_TRUE(call("update_check", "{}").ok);

    // send returns without waiting for the answer, unlike call; its id is used with
    // replies.answers_of below.
    auto first = send("update_install", "{}");
    // Its download has reached the server, so it holds the flag.
    ASSERT_TRUE(wait_until([&] { return s_server->requests(path) == 1; }));
    // Sent only once the first installation's request reached the server, so the first one surely
    // holds the installing flag.
    auto second = send("update_install", "{}");
    ASSERT_TRUE(wait_until([&] { return !replies.answers_of(second).empty(); }));
    EXPECT_EQ(replies.answers_of(second).front().value,
        (Json { { "code", "io" }, { "message", "an update is already being installed" } }));
    EXPECT_TRUE(replies.answers_of(first).empty());
    // Still one request: the refused installation never started a download.
    EXPECT_EQ(s_server->requests(path), 1u) << "the refused one downloaded nothing";
    // The first is held before any byte arrived: every event so far would be the refused one's.
    EXPECT_TRUE(progress_events().empty());

    hold->release();
    // Lets the held download finish and the first installation's task complete before its answer
    // is read.
    app->wait_for_tasks();
    auto answers = replies.answers_of(first);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front().value, (Json { { "version", "0.8.0" } }));
    EXPECT_EQ(Json::parse(read_file(folder + "/bundle.json"))["version"], "0.8.0");
    EXPECT_EQ(names_in(programs).size(), 2u) << "one old tree beside the new one";
    // The flag went with the first installation.
    ASSERT_TRUE(call("update_check", "{}").ok);
    // The check ran after the first installation ended, and the flag is clear again.
    EXPECT_FALSE(updater->installing);
}

// Files this process writes stop growing at `bytes` (EFBIG, as a full disk
// stops them with ENOSPC), for the life of this object.
class FileSizeLimit {
public:
    // The old limit and SIGXFSZ handler are kept for the destructor; ignoring SIGXFSZ makes a
    // write past the limit fail with EFBIG instead of killing the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        // Only the soft limit changes; the hard limit stays as it was, so restoring it later is
        // allowed.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    rlimit m_before {};
    void (*m_signal)(int) = nullptr;
};

TEST_F(Updater, AFullDiskWhileDownloadingOrUnpackingLeavesTheFolderAsItWas)
{
    auto const& m = *s_material;
    // A 0.8.0 tree with one more file of 256 KiB: random bytes make a large
    // download, zeros a small download that unpacks large.
    auto archive_with = [&](std::string const& name, std::string const& extra) {
        // Each archive is laid out in its own tree inside the material's folder and packed with
        // tar, the same way the material's archives are.
        auto tree = m.dir / ("tree-" + name);
        lay_out_program(tree + "/Quillmere", "0.8.0");
        write_file(tree + "/Quillmere/share/quillmere/extra", extra);
        run(fmt::format("tar -C '{}' -czf '{}.tar.gz' Quillmere", tree, tree));
        return read_file(tree + ".tar.gz");
    };
    std::string noise(256 * 1024, '\0');
    // A fixed seed keeps the noise, and so the archive's size, the same on every run.
    std::mt19937 random(7);
    for (auto& byte : noise)
        byte = char(random());
    auto comment = fmt::format("file:{} version:0.8.0", k_archive_name);
    struct Case {
        std::string archive;
        char const* message;
        char const* why;
    };
    auto large = archive_with("large", noise);
    auto bomb = archive_with("zeros", std::string(256 * 1024, '\0'));
    // Random bytes barely compress, so this archive cannot be downloaded under the 64 KiB limit.
    ASSERT_GT(large.size(), 200000u);
    // Zeros compress well, so the download fits under the limit and the failure comes while
    // unpacking the 256 KiB file.
    ASSERT_LT(bomb.size(), 16384u);
    Case const cases[] = {
        { large, "the update could not be downloaded: ", "while downloading" },
        { bomb, "the update could not be unpacked: ", "while unpacking" },
    };
    auto before = snapshot(programs);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        publish(c.archive, m.sign(c.archive, comment));
        ASSERT_TRUE(call("update_check", "{}").ok);
        fake::Reply refused;
        {
            // The limit holds only for the installation call; publishing, checking and the
            // assertions run without it.
            FileSizeLimit limit(64 * 1024);
            refused = call("update_install", "{}");
        }
        ASSERT_FALSE(refused.ok);
        EXPECT_EQ(refused.value["code"], "io");
        EXPECT_THAT(refused.value["message"].get<std::string>(), HasSubstr(c.message));
        // The system's text for EFBIG must reach the message as well.
        EXPECT_THAT(refused.value["message"].get<std::string>(), HasSubstr("File too large"));
        EXPECT_EQ(snapshot(programs), before);
        EXPECT_EQ(names_in(programs), std::vector<std::string> { "Quillmere" });
    }
    // With room again the same update installs.
    EXPECT_TRUE(call("update_install", "{}").ok);
    EXPECT_EQ(read_file(folder + "/share/quillmere/extra"), std::string(256 * 1024, '\0'));
}

TEST_F(Updater, RelaunchStartsTheRecordedProgramAndAsksToExit)
{
    auto record = dir / "relaunched";
    // The script writes to a temporary file and then renames it, so the record appears whole and
    // the poll below never reads it half written.
    write_file(folder + "/bin/quillmere", fmt::format("#!/bin/sh\necho \"$0 $*\" > '{}.tmp' && mv '{}.tmp' '{}'\n", record, record, record));
    auto answer = call("app_relaunch", "{}");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    // Polls up to 2000 times, 5 ms apart, for the relaunched script to leave its record.
    for (int i = 0; i < 2000 && !stdfs::exists(record); ++i)
        ::usleep(5000);
    // The program is started by its full path in the folder and is told the pid of this process.
    EXPECT_EQ(read_file(record), fmt::format("{}/bin/quillmere --relaunched-from={}\n", folder, ::getpid()));
    {
        std::lock_guard lock(fake.process.mutex);
        // A relaunch asks the process to exit once, with code 0.
        EXPECT_EQ(fake.process.exit_requests, std::vector<int> { 0 });
    }

    ::chmod((folder + "/bin/quillmere").c_str(), 0644);
    auto refused = call("app_relaunch", "{}");
    EXPECT_EQ(refused.value, (Json { { "code", "io" }, { "message", "Permission denied" } }));
    updater->program_folder.reset();
    EXPECT_EQ(call("app_relaunch", "{}").value, (Json { { "code", "not_found" }, { "message", "not running from an app bundle" } }));
    std::lock_guard lock(fake.process.mutex);
    // Still one exit request: neither refused relaunch asked to exit.
    EXPECT_EQ(fake.process.exit_requests.size(), 1u);
}

// Hostile archives straight into the installer, each against a fresh B.
class HostileArchive : public ::testing::Test {
protected:
    struct Entry {
        std::string path;
        mode_t type = AE_IFREG;
        mode_t perm = 0644;
        std::string data;
        std::string link; // symlink target, or hard link source
        bool hard = false;
    };

    // Writes a gzip-compressed pax archive at the same path on every call; directories, special
    // files, symlinks and hard links get size 0 and no data.
    std::string write_archive(std::vector<Entry> const& entries)
    {
        auto path = dir / "hostile.tar.gz";
        archive* writer = archive_write_new();
        archive_write_add_filter_gzip(writer);
        archive_write_set_format_pax_restricted(writer);
        EXPECT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
        for (auto const& e : entries) {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, e.path.c_str());
            archive_entry_set_filetype(entry, e.type);
            archive_entry_set_perm(entry, e.perm);
            archive_entry_set_size(entry, e.type == AE_IFREG && !e.hard ? la_int64_t(e.data.size()) : 0);
            if (e.hard)
                archive_entry_set_hardlink(entry, e.link.c_str());
            else if (e.type == AE_IFLNK)
                archive_entry_set_symlink(entry, e.link.c_str());
            archive_write_header(writer, entry);
            if (e.type == AE_IFREG && !e.hard)
                archive_write_data(writer, e.data.data(), e.data.size());
            archive_entry_free(entry);
        }
        archive_write_close(writer);
        archive_write_free(writer);
        return path;
    }

    // The smallest tree the installer accepts: the folder, a bundle.json for the version, and an
    // executable bin/quillmere.
    static std::vector<Entry> sound(std::string const& version = "0.8.0")
    {
        return {
            { "Quillmere/", AE_IFDIR, 0755, "", "", false },
            { "Quillmere/bundle.json", AE_IFREG, 0644, bundle_json(version), "", false },
            { "Quillmere/bin/quillmere", AE_IFREG, 0755, "#!/bin/sh\n", "", false },
        };
    }

    qm::test::TempDir dir;
};

TEST_F(HostileArchive, RefusesEscapesSpecialFilesAndWrongTrees)
{
    // Appends the extra entries after the base, which defaults to the sound tree, so each case is
    // sound but for what it adds.
    auto with = [](std::vector<Entry> extra, std::vector<Entry> base = sound()) {
        base.insert(base.end(), extra.begin(), extra.end());
        return base;
    };
    struct Case {
        std::vector<Entry> entries;
        char const* message;
    };
    // Cases that swap only their link are traced by path: bin/up to ../../Quillmere/../x goes from
    // bin up to Quillmere and then above it before naming Quillmere again, so it still points
    // outside.
    Case const cases[] = {
        { with({ { "Quillmere/../../escaped", AE_IFREG, 0644, "x", "", false } }), "its path leaves the folder" },
        { with({ { "/tmp/qm-absolute-escape", AE_IFREG, 0644, "x", "", false } }), "its path leaves the folder" },
        { with({ { "Quillmere/hard", AE_IFREG, 0644, "", "Quillmere/bundle.json", true } }), "hard links are not accepted" },
        { with({ { "Quillmere/fifo", AE_IFIFO, 0644, "", "", false } }), "only files, folders and links are accepted" },
        { with({ { "Quillmere/dev", AE_IFCHR, 0644, "", "", false } }), "only files, folders and links are accepted" },
        { with({ { "Quillmere/setuid", AE_IFREG, 04755, "x", "", false } }), "setuid and setgid files are not accepted" },
        { with({ { "Quillmere/setgid", AE_IFREG, 02755, "x", "", false } }), "setuid and setgid files are not accepted" },
        { with({ { "Quillmere/out", AE_IFLNK, 0777, "", "/etc", false } }), "its link points outside the folder" },
        { with({ { "Quillmere/up", AE_IFLNK, 0777, "", "../x", false } }), "its link points outside the folder" },
        { with({ { "Quillmere/bin/up", AE_IFLNK, 0777, "", "../../Quillmere/../x", false } }), "its link points outside the folder" },
        { with({ { "Other/x", AE_IFREG, 0644, "x", "", false } }), "must hold one folder and nothing beside it" },
        { with({ { "beside.txt", AE_IFREG, 0644, "x", "", false } }), "must hold one folder and nothing beside it" },
        { sound("0.7.9"), "says version 0.7.9, not 0.8.0" },
        { { { "Quillmere/bundle.json", AE_IFREG, 0644, bundle_json("0.8.0", "org.other"), "", false },
              { "Quillmere/bin/quillmere", AE_IFREG, 0755, "x", "", false } },
            "names another application" },
        { { sound()[1], { "Quillmere/bin/quillmere", AE_IFREG, 0644, "x", "", false } }, "no executable bin/quillmere" },
        { { sound()[1], { "Quillmere/bin/quillmere", AE_IFLNK, 0777, "", "../bundle.json", false } }, "no executable bin/quillmere" },
        { { sound()[1] }, "no executable bin/quillmere" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto programs = dir / "programs";
        auto folder = programs + "/Quillmere";
        // Every case starts from a new folder at 0.7.0, so no case sees what an earlier one left.
        stdfs::remove_all(programs);
        lay_out_program(folder, "0.7.0");
        auto before = snapshot(programs);
        auto archive_path = write_archive(c.entries);
        int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto installed = install_archive(fd, { folder, "0.8.0", std::string(platform_key()) });
        ::close(fd);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().code, "io");
        EXPECT_THAT(installed.error().message, HasSubstr(c.message));
        EXPECT_EQ(snapshot(programs), before);
        // Besides the folder being unchanged, neither escaping path was written.
        EXPECT_FALSE(stdfs::exists(dir / "escaped"));
        EXPECT_FALSE(stdfs::exists("/tmp/qm-absolute-escape"));
    }

    // The sound archive, with a link that stays inside, passes the same
    // path: the refusals above are the entries' own.
    auto folder = dir / "programs/Quillmere";
    // bin/notices resolves from bin up to Quillmere, into share, back up to Quillmere and then
    // bundle.json, so it stays inside and is kept exactly as written.
    auto archive_path = write_archive(with({ { "Quillmere/bin/notices", AE_IFLNK, 0777, "", "../share/../bundle.json", false } }));
    int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
    auto installed = install_archive(fd, { folder, "0.8.0", std::string(platform_key()) });
    ::close(fd);
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(stdfs::read_symlink(folder + "/bin/notices"), "../share/../bundle.json");
}

// The moves of the real file system, with the ones a case names failing.
class ScriptedMoves final : public TreeMoves {
public:
    // A non-zero value is returned as the exchange's errno instead of doing the real exchange.
    int exchange_error = 0;
    // The n-th rename (1-based) fails with this errno.
    std::map<int, int> rename_errors;
    int sync_error = 0;
    // The name of every move the installer asked for, in order, failed or not.
    std::vector<std::string> calls;

    int exchange(stdfs::path const& a, stdfs::path const& b) override
    {
        calls.push_back("exchange");
        return exchange_error ? exchange_error : TreeMoves::exchange(a, b);
    }
    int rename(stdfs::path const& from, stdfs::path const& to) override
    {
        calls.push_back("rename");
        // The count grows on every rename, so the numbers in rename_errors follow the order of all
        // renames in one installation.
        auto it = rename_errors.find(++m_renames);
        return it != rename_errors.end() ? it->second : TreeMoves::rename(from, to);
    }
    int sync_folder(stdfs::path const& folder) override
    {
        calls.push_back("sync");
        return sync_error ? sync_error : TreeMoves::sync_folder(folder);
    }

private:
    int m_renames = 0;
};

TEST_F(HostileArchive, SwapsByTwoRenamesWhereTheFileSystemCannotExchange)
{
    auto archive_path = write_archive(sound());
    // A separate 0.7.0 tree to compare the moved-aside old tree against.
    lay_out_program(dir / "reference-old", "0.7.0");
    struct Case {
        int exchange_error;
        std::map<int, int> rename_errors;
        int sync_error;
        char const* message; // empty: installed
        std::vector<std::string> calls;
        char const* why;
    };
    using V = std::vector<std::string>;
    // Where the exchange works, one rename and one flush follow; EINVAL and ENOSYS fall back to
    // two renames; any other exchange error, like EXDEV, fails with no rename at all.
    Case const cases[] = {
        { 0, {}, 0, "", V { "exchange", "rename", "sync" }, "one exchange" },
        { EINVAL, {}, 0, "", V { "exchange", "rename", "rename", "sync" }, "no exchange on this file system" },
        { ENOSYS, {}, 0, "", V { "exchange", "rename", "rename", "sync" }, "no renameat2 in this kernel" },
        { EINVAL, { { 1, EACCES } }, 0, "the update could not be installed: Permission denied", V { "exchange", "rename" },
            "the old tree cannot be moved aside" },
        { EINVAL, { { 2, EIO } }, 0, "the update could not be installed: Input/output error", V { "exchange", "rename", "rename", "rename" },
            "the new tree cannot be moved in: the old one goes back" },
        { EXDEV, {}, 0, "the update could not be installed: Invalid cross-device link", V { "exchange" },
            "another failure of the exchange" },
        { 0, {}, EIO, "", V { "exchange", "rename", "sync" }, "the parent cannot be flushed after the swap" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto programs = dir / "programs";
        auto folder = programs + "/Quillmere";
        stdfs::remove_all(programs);
        lay_out_program(folder, "0.7.0");
        auto before = snapshot(programs);
        ScriptedMoves moves;
        moves.exchange_error = c.exchange_error;
        moves.rename_errors = c.rename_errors;
        moves.sync_error = c.sync_error;
        int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::testing::internal::CaptureStderr();
        auto installed = install_archive(fd, { folder, "0.8.0", std::string(platform_key()) }, moves);
        auto logged = ::testing::internal::GetCapturedStderr();
        ::close(fd);
        EXPECT_EQ(moves.calls, c.calls);
        if (*c.message != '\0') {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.error().code, "io");
            EXPECT_EQ(installed.error().message, c.message);
            EXPECT_EQ(snapshot(programs), before) << "the program folder or a temporary beside it changed";
            continue;
        }
        // The new version is in place and says so; the old tree waits beside it.
        ASSERT_TRUE(installed) << installed.error().message;
        EXPECT_EQ(Json::parse(read_file(folder + "/bundle.json"))["version"], "0.8.0");
        auto names = names_in(programs);
        ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
        EXPECT_EQ(names[0].rfind(".Quillmere.old-", 0), 0u) << names[0];
        // The moved-aside tree must match the reference 0.7.0 tree file for file.
        EXPECT_EQ(snapshot(programs + "/" + names[0]), snapshot(dir / "reference-old")) << "the old tree, whole";
        if (c.sync_error)
            EXPECT_THAT(logged, HasSubstr("could not be flushed: Input/output error"));
        else
            EXPECT_EQ(logged, "");
    }
}

TEST_F(HostileArchive, AProgramFolderOfAnyNameIsReplacedAndItsLeftoversFound)
{
    auto archive_path = write_archive(sound());
    // Names with a space, a newline and a non-ASCII character, one like an option, and one
    // starting with a dot, as the old trees' names do.
    for (std::string name : { "Quill mere", "Quillmere\n\u2713", "-rf", ".Quillmere" }) {
        SCOPED_TRACE(name);
        auto programs = dir / "programs";
        auto folder = programs + "/" + name;
        stdfs::remove_all(programs);
        lay_out_program(folder, "0.7.0");
        int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto installed = install_archive(fd, { folder, "0.8.0", std::string(platform_key()) });
        ::close(fd);
        ASSERT_TRUE(installed) << installed.error().message;
        EXPECT_EQ(Json::parse(read_file(folder + "/bundle.json"))["version"], "0.8.0");
        EXPECT_EQ(names_in(programs).size(), 2u);
        // Even for a name starting with a dot, only the old tree goes and the program folder
        // stays.
        remove_old_trees(folder);
        EXPECT_EQ(names_in(programs), std::vector<std::string> { name });
    }
}

TEST(Relaunched, WaitsForTheOldProcessToEnd)
{
    char* argv[] = { const_cast<char*>("quillmere"), const_cast<char*>("--relaunched-from=123"), nullptr };
    // argc counts the arguments before the null entry; a well-formed flag gives its pid.
    EXPECT_EQ(relaunched_from(2, argv), 123);
    char* bad[] = { const_cast<char*>("quillmere"), const_cast<char*>("--relaunched-from=12x"), const_cast<char*>("--relaunched-from=1"), nullptr };
    // With a malformed flag present, a later well-formed one is not taken.
    EXPECT_FALSE(relaunched_from(3, bad));

    pid_t child = ::fork();
    // The child exits at once and stays a zombie until waitpid below.
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    // Ended but not reaped: a zombie counts as ended.
    EXPECT_TRUE(wait_for_exit(child, std::chrono::seconds(10)));
    int status = 0;
    ::waitpid(child, &status, 0);
    // After reaping, the pid no longer exists, and that too counts as ended.
    EXPECT_TRUE(wait_for_exit(child, std::chrono::seconds(10))) << "a pid already gone";
    // This process is alive, so the wait gives up after 20 ms.
    EXPECT_FALSE(wait_for_exit(::getpid(), std::chrono::milliseconds(20))) << "we are still running";
}

}
}

namespace qm::app::test {
namespace {

// An installation killed at any moment leaves B whole, old or new, and the
// next start clears what it left beside it.
TEST_F(HostileArchive, AnInstallKilledAnywhereLeavesTheOldOrTheNewProgram)
{
    // Enough files that a kill lands inside the extraction as well as before and after it.
    auto entries = sound();
    // 300 files of 4 KiB each, their letters cycling through the alphabet, make the extraction
    // long enough for a random kill to land inside it.
    for (int i = 0; i < 300; ++i)
        entries.push_back({ fmt::format("Quillmere/share/quillmere/{}.txt", i), AE_IFREG, 0644, std::string(4096, char('a' + i % 26)), "", false });
    auto archive_path = write_archive(entries);
    auto programs = dir / "programs";
    auto folder = programs + "/Quillmere";
    // What an installation left alone makes.
    lay_out_program(dir / "reference/Quillmere", "0.7.0");
    int reference_fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(install_archive(reference_fd, { dir / "reference/Quillmere", "0.8.0", std::string(platform_key()) }));
    ::close(reference_fd);
    auto new_tree = snapshot(dir / "reference/Quillmere");
    // The seed changes per run and is printed, so a failing round can be replayed with the same
    // kill times.
    unsigned seed = unsigned(::time(nullptr));
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    int old_seen = 0;
    int new_seen = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(fmt::format("seed {} round {}", seed, round));
        stdfs::remove_all(programs);
        lay_out_program(folder, "0.7.0");
        auto old_tree = snapshot(folder);
        pid_t child = ::fork();
        // The child installs and exits 0 on success, 1 on failure; the parent kills it after a
        // random delay.
        if (child == 0) {
            int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
            auto installed = install_archive(fd, { folder, "0.8.0", std::string(platform_key()) });
            ::_exit(installed ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        ::usleep(std::uniform_int_distribution<int>(0, 40000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // An exit with a non-zero code means the installation failed without any kill, which is a
        // failure of the test.
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the installation failed on its own";

        // bundle.json must exist and parse in every round: at no moment is the program folder
        // missing.
        auto version = Json::parse(read_file(folder + "/bundle.json"))["version"];
        if (version == "0.7.0") {
            ++old_seen;
            EXPECT_EQ(snapshot(folder), old_tree);
        } else {
            ++new_seen;
            ASSERT_EQ(version, "0.8.0");
            EXPECT_EQ(snapshot(folder), new_tree) << "the new tree is whole";
        }
        // What the killed installation left beside the folder is cleared, leaving the program
        // folder alone.
        remove_old_trees(folder);
        EXPECT_EQ(names_in(programs), std::vector<std::string> { "Quillmere" });
    }
    // The counts are printed, not checked, so a run may see only one of the two outcomes.
    std::printf("old %d, new %d\n", old_seen, new_seen);
}

}
}
