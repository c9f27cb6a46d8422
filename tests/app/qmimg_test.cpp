// The picture scheme against real files: what is served, and that every
// refusal is the same empty 404.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "app/qmimg.hpp"
#include "app/ws_lock.hpp"
#include "support/fixtures.hpp"

namespace qm::app::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The body of a served picture must equal these bytes exactly.
std::string const k_png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of a picture";
// JPEG bytes: stored as photo.png, they are served as image/jpeg, so the type comes from the
// bytes, not the file name.
std::string const k_jpeg = "\xFF\xD8\xFF\xE0jpeg body";
// An ISO file-type box naming the heic brand, the bytes behind the image/heic case.
std::string const k_heic = std::string("\0\0\0\x18", 4) + "ftypheic" + std::string(12, '\0');

// Every refusal carries exactly these headers, in this order, and a served picture begins with the
// same two.
Headers const k_refusal_headers { { "Cache-Control", "no-cache" }, { "X-Content-Type-Options", "nosniff" } };

class PictureScheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto notes = root();
        qm::test::write_file(notes + "/Trips/assets/map.png", k_png);
        qm::test::write_file(notes + "/Trips/assets/photo.png", k_jpeg);
        qm::test::write_file(notes + "/Trips/assets/phone.heic", k_heic);
        qm::test::write_file(notes + "/Trips/plan.md", "# Plan\n");
        qm::test::write_file(notes + "/Trips/assets/readme.txt", "text");
        // A file inside the hidden trash folder, which is still served.
        qm::test::write_file(notes + "/.quillmere/Trash/1/files/old.png", k_png);
        // Composed in the request, decomposed on disk (and the reverse).
        qm::test::write_file(notes + "/assets/cafe\xCC\x81.png", k_png);
        qm::test::write_file(notes + "/assets/r\xC3\xA9sum\xC3\xA9.png", k_png);
        // This file lies outside the notes root and is reachable only through outer-link.png and
        // the "up" folder link; both paths are refused.
        qm::test::write_file(dir / "outside.png", k_png);
        // A link that stays inside the root is served; the next two lead outside it and are not.
        std::filesystem::create_symlink(notes + "/Trips/assets/map.png", notes + "/assets/inner-link.png");
        std::filesystem::create_symlink(dir / "outside.png", notes + "/assets/outer-link.png");
        std::filesystem::create_directory_symlink(dir.path(), notes + "/assets/up");
        // A named pipe under a picture name is refused like a missing file.
        ASSERT_EQ(::mkfifo((notes + "/assets/pipe.png").c_str(), 0600), 0);
        // ftruncate extends each file past its PNG signature without writing the rest; exactly
        // k_qmimg_limit bytes is served, and one byte more is refused.
        make_sparse(notes + "/assets/limit.png", k_qmimg_limit);
        make_sparse(notes + "/assets/over.png", k_qmimg_limit + 1);
        Workspace workspace;
        workspace.root = notes;
        workspace.settings_path = dir / "settings.json";
        // The fixture owns the Ws, and get passes a raw pointer to it.
        ws = std::make_unique<Ws>(std::move(workspace));
    }

    static void make_sparse(std::string const& path, uint64_t size)
    {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, k_png.data(), k_png.size()), static_cast<ssize_t>(k_png.size()));
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }

    std::string root() const { return dir / "Notes"; }

    SchemeResponse get(std::string const& path, std::string const& method = "GET")
    {
        // The path goes in still escaped, so each case exercises the scheme's own percent
        // decoding.
        return serve_qmimg(ws.get(), method, "qmimg://localhost/" + path);
    }

    qm::test::TempDir dir;
    std::unique_ptr<Ws> ws;
};

TEST_F(PictureScheme, ServesPicturesByTheirBytesWithTheHeadersInOrder)
{
    // Escaped slashes are decoded into path separators.
    auto png = get("Trips%2Fassets%2Fmap.png");
    ASSERT_EQ(png.status, 200);
    // Content-Type comes after the two refusal headers, and the whole list is compared in order.
    EXPECT_EQ(png.headers, (Headers { { "Cache-Control", "no-cache" }, { "X-Content-Type-Options", "nosniff" }, { "Content-Type", "image/png" } }));
    EXPECT_EQ(png.body, k_png);

    struct Case {
        std::string path;
        std::string type;
    };
    // Lower-case escapes and a query string are accepted, and names match across Unicode
    // composition forms in either direction.
    Case const served[] = {
        { "Trips/assets/map.png", "image/png" },
        { "Trips%2Fassets%2fmap.png?cache=1", "image/png" },
        { "Trips/assets/photo.png", "image/jpeg" },
        { "Trips/assets/phone.heic", "image/heic" },
        { "assets/caf%C3%A9.png", "image/png" },       // composed request, decomposed name
        { "assets/re%CC%81sume%CC%81.png", "image/png" }, // decomposed request, composed name
        { "assets/inner-link.png", "image/png" },
        { ".quillmere/Trash/1/files/old.png", "image/png" },
    };
    for (auto const& c : served) {
        auto response = get(c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        auto const* type = response.header("Content-Type");
        EXPECT_TRUE(type && *type == c.type) << c.path;
    }
    // A file of exactly the limit is served whole.
    auto limit = get("assets/limit.png");
    EXPECT_EQ(limit.status, 200);
    EXPECT_EQ(limit.body.size(), k_qmimg_limit);
}

TEST_F(PictureScheme, EveryRefusalIsTheSameEmpty404)
{
    struct Case {
        std::string path;
        std::string method;
    };
    // Only GET is answered, so HEAD is refused too; so are empty, dot, doubled or escaped-dot
    // segments, broken or NUL escapes, a lone non-UTF-8 byte, a backslash, folders, non-pictures,
    // links out, pipes, oversized and missing files.
    Case const refused[] = {
        { "Trips/assets/map.png", "HEAD" },
        { "Trips/assets/map.png", "OPTIONS" },
        { "Trips/assets/map.png", "POST" },
        { "", "GET" },
        { "Trips/", "GET" },
        { "Trips//assets/map.png", "GET" },
        { "Trips/./assets/map.png", "GET" },
        { "Trips/assets/../assets/map.png", "GET" },
        { "Trips/%2e%2e/Trips/assets/map.png", "GET" },
        { "Trips%2F%2E%2E%2F..%2Foutside.png", "GET" },
        { "Trips/assets/map%zz.png", "GET" },
        { "Trips/assets/map%2.png", "GET" },
        { "Trips/assets/map%", "GET" },
        { "Trips/assets/%E9.png", "GET" },
        { "Trips/assets%5Cmap.png", "GET" },
        { "Trips/assets/map.png%00", "GET" },
        { "Trips/assets", "GET" },
        { "Trips/plan.md", "GET" },
        { "Trips/assets/readme.txt", "GET" },
        { "assets/outer-link.png", "GET" },
        { "assets/up/outside.png", "GET" },
        { "assets/pipe.png", "GET" },
        { "assets/over.png", "GET" },
        { "assets/missing.png", "GET" },
    };
    // Status, headers and the empty body must all match, so no refusal can be told apart from
    // another.
    for (auto const& c : refused) {
        auto response = get(c.path, c.method);
        EXPECT_EQ(response.status, 404) << c.method << " " << c.path;
        EXPECT_EQ(response.headers, k_refusal_headers) << c.path;
        EXPECT_TRUE(response.body.empty()) << c.path;
    }
}

TEST_F(PictureScheme, APoisonedLockOrAMissingWorkspaceIsA404)
{
    // A null workspace pointer, and below it a Ws whose root is not on disk, each give a 404.
    EXPECT_EQ(serve_qmimg(nullptr, "GET", "qmimg://localhost/Trips/assets/map.png").status, 404);

    Workspace missing;
    missing.root = dir / "Gone";
    Ws gone(std::move(missing));
    EXPECT_EQ(serve_qmimg(&gone, "GET", "qmimg://localhost/Trips/assets/map.png").status, 404);

    // Throwing while the guard is alive leaves the Ws poisoned once unwinding drops the guard;
    // later requests are refused with the usual headers.
    try {
        auto guard = lock_ws(*ws);
        throw std::runtime_error("a fault under the lock");
    } catch (std::runtime_error const&) {
    }
    ASSERT_TRUE(ws->poisoned());
    auto response = get("Trips/assets/map.png");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.headers, k_refusal_headers);
}

// What a page asking for many pictures at once gets: each request answered
// once, and none of them waiting for a thread of its own.
struct Answers {
    // Set when Answers is built on the test's own thread, so respond can tell an answer given
    // inside qmimg_protocol.
    std::thread::id asking_thread = std::this_thread::get_id();
    // These counters are atomic because respond runs on worker threads while the test reads them.
    std::atomic<int> served { 0 };
    std::atomic<int> refused { 0 };
    std::atomic<int> answered_while_asking { 0 };
};

class CountingResponder final : public SchemeResponder {
public:
    explicit CountingResponder(Answers& answers)
        : m_answers(answers)
    {
    }
    void respond(SchemeResponse response) override
    {
        if (std::this_thread::get_id() == m_answers.asking_thread)
            ++m_answers.answered_while_asking;
        // A response that is neither the full PNG nor the exact empty refusal counts as neither.
        if (response.status == 200 && response.body == k_png)
            ++m_answers.served;
        else if (response.status == 404 && response.headers == k_refusal_headers && response.body.empty())
            ++m_answers.refused;
    }

private:
    Answers& m_answers;
};

// Spins with yield until count pictures are served, and returns false after 60 seconds.
bool wait_for_served(Answers const& answers, int count)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answers.served.load() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(PictureScheme, AFullPoolAnswers404AtOnceAndTheQueuedRequestsAreServedLater)
{
    fake::FakePlatform fake;
    App app(fake.platform());
    Workspace workspace;
    workspace.root = root();
    // A separate App that holds its own Ws on the same files, because qmimg_protocol takes the
    // App.
    app.state().ws.set(std::make_unique<Ws>(std::move(workspace)));
    std::string const uri = "qmimg://localhost/Trips/assets/map.png";

    Answers burst;
    int accepted = 0;
    {
        // Every worker stops at the workspace lock, so the queue only fills.
        auto held = lock_ws(*app.state().ws.get());
        ASSERT_TRUE(held);
        // A cap so that an unbounded queue ends the loop and fails the next assertion instead of
        // hanging.
        constexpr int k_give_up = 100000;
        while (burst.refused.load() == 0 && accepted < k_give_up) {
            qmimg_protocol(app, "GET", uri, std::make_unique<CountingResponder>(burst));
            // The request that drew the refusal is not counted as accepted.
            if (burst.refused.load() == 0)
                ++accepted;
        }
        ASSERT_LT(accepted, k_give_up) << "the picture queue has no bound";
        // The one refusal came before qmimg_protocol returned, on the asking thread.
        EXPECT_EQ(burst.refused.load(), 1);
        EXPECT_EQ(burst.answered_while_asking.load(), 1);
        // More than the workers alone: requests wait in a queue, not as threads.
        EXPECT_GT(accepted, 8);
        // While the lock is held, no worker can finish a request.
        EXPECT_EQ(burst.served.load(), 0);
    }
    // The guard was released at the end of the block, so the workers now drain every accepted
    // request.
    EXPECT_TRUE(wait_for_served(burst, accepted));
    EXPECT_EQ(burst.served.load(), accepted);
    EXPECT_EQ(burst.refused.load(), 1);
    EXPECT_EQ(burst.answered_while_asking.load(), 1);

    // Drained, the pool takes requests again.
    Answers later;
    // A fresh Answers, so only this request's outcome is counted.
    qmimg_protocol(app, "GET", uri, std::make_unique<CountingResponder>(later));
    EXPECT_TRUE(wait_for_served(later, 1));
    EXPECT_EQ(later.refused.load(), 0);
}

}
}
