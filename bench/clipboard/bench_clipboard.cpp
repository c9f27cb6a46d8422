// bench/clipboard: a note's HTML with 20 pictures through clipboard_write_html
// up to a fake clipboard, against the same data URLs built by a shell loop of
// coreutils `base64 -w0`. See README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/desktop/clipboard_html.hpp"
#include "app/platform/fake/fake_platform.hpp"
#include "app/ws_lock.hpp"

namespace {

using Stopwatch = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

constexpr int k_pictures = 20;
// Warm-up runs both sides unmeasured; fifteen timed rounds is an odd count, so median takes the
// true middle value.
constexpr int k_warmup = 3;
constexpr int k_rounds = 15;

struct Picture {
    std::string name;
    std::string mime;
};

void write_file(stdfs::path const& path, std::string const& bytes)
{
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(stdfs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Random bytes behind a real signature: embedding looks at the first bytes only.
std::vector<Picture> make_pictures(stdfs::path const& assets, std::mt19937_64& random)
{
    // Each picture is 200 KiB to 1 MiB of bytes after its signature.
    std::uniform_int_distribution<size_t> size(200 * 1024, 1024 * 1024);
    std::vector<Picture> pictures;
    for (int i = 0; i < k_pictures; ++i) {
        // Even indices get a PNG signature and odd ones a JPEG one, so the twenty split ten and
        // ten.
        bool png = i % 2 == 0;
        std::string bytes = png ? std::string("\x89PNG\r\n\x1a\n", 8) : std::string("\xff\xd8\xff\xe0", 4);
        size_t length = size(random);
        while (bytes.size() < length)
            bytes.push_back(static_cast<char>(random()));
        auto name = fmt::format("p{:02}.{}", i, png ? "png" : "jpg");
        write_file(assets / name, bytes);
        pictures.push_back({ name, png ? "image/png" : "image/jpeg" });
    }
    return pictures;
}

// Each "data:image/…;base64,…" run, in order (std::regex recurses per
// character and cannot take megabytes).
std::vector<std::string> data_urls(std::string const& text)
{
    static constexpr std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    std::vector<std::string> found;
    // Scanning stops at the first "data:image/" with no ";base64," after it; the 8 characters
    // skipped below are that marker itself.
    for (size_t at = text.find("data:image/"); at != std::string::npos; at = text.find("data:image/", at + 1)) {
        auto comma = text.find(";base64,", at);
        if (comma == std::string::npos)
            break;
        // The run ends at the first character outside the base64 alphabet, here the closing quote
        // of src, or at the end of the text.
        auto end = text.find_first_not_of(base64, comma + 8);
        found.push_back(text.substr(at, (end == std::string::npos ? text.size() : end) - at));
    }
    return found;
}

double ms_since(Stopwatch::time_point start)
{
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Upper middle element of a sorted copy: for 15 values index 7, the eighth smallest.
    return values[values.size() / 2];
}

}

int main()
{
    using namespace qm;
    using namespace qm::app;
    char pattern[] = "/tmp/qm-bench-clipboard-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    stdfs::path const dir = pattern;
    stdfs::path const root = dir / "Notes";
    // A fixed seed makes the picture sizes and bytes the same on every run.
    std::mt19937_64 random(42);
    auto pictures = make_pictures(root / "Trip/assets", random);
    uintmax_t total = 0;
    std::string html = "<!doctype html><html><body><h1>Trip</h1>";
    std::string script = "for f in";
    for (auto const& picture : pictures) {
        total += stdfs::file_size(root / "Trip/assets" / picture.name);
        // Each picture is referred to by data-qm-src relative to the note's folder; the check
        // after warm-up expects one data URL per picture in what reaches the clipboard.
        html += fmt::format("<p>Day and picture {}.</p><img data-qm-src=\"assets/{}\" alt=\"{}\">", picture.name, picture.name, picture.name);
        // Each loop word is mime:name, such as image/png:p00.png; the shell splits it at the colon
        // with ${f%%:*} for the type and ${f#*:} for the file.
        script += fmt::format(" {}:{}", picture.mime, picture.name);
    }
    html += "</body></html>";
    // The plain-text alternative: a quarter of the HTML's length in x's.
    std::string const text(html.size() / 4, 'x');
    // The peer: one `base64 -w0` per picture, each wrapped as a data URL.
    script += "; do printf '<img src=\"data:%s;base64,' \"${f%%:*}\"; base64 -w0 \"${f#*:}\"; printf '\">'; done > ../../peer.html";

    fake::FakePlatform platform;
    App host(platform.platform());
    Workspace workspace;
    workspace.root = root.string();
    workspace.settings_path = (dir / "settings.json").string();
    // Passing the fake main thread lets debug builds assert that the workspace lock is never taken
    // on it.
    host.state().ws.set(std::make_unique<Ws>(std::move(workspace), &platform.main));
    // baseDir Trip points the relative assets/ paths at root/Trip/assets, where make_pictures
    // wrote the files.
    nlohmann::json const args { { "html", html }, { "text", text }, { "baseDir", "Trip" } };

    auto ours = [&] {
        std::promise<Result<nlohmann::json>> done;
        auto answer = done.get_future();
        auto start = Stopwatch::now();
        // The call runs on a worker because the main thread never takes the workspace lock;
        // meanwhile the main thread runs what is posted to it, checking every 50 µs for the
        // answer.
        std::thread worker([&] { done.set_value(clipboard_write_html(host, args)); });
        do
            platform.main.run_pending();
        while (answer.wait_for(std::chrono::microseconds(50)) != std::future_status::ready);
        double took = ms_since(start);
        worker.join();
        if (!answer.get()) {
            std::fputs("clipboard_write_html failed\n", stderr);
            std::exit(1);
        }
        return took;
    };
    auto peer = [&] {
        auto start = Stopwatch::now();
        pid_t child = ::fork();
        if (child == 0) {
            if (::chdir((root / "Trip/assets").c_str()) != 0)
                ::_exit(127);
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        double took = ms_since(start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fputs("the shell loop failed\n", stderr);
            std::exit(1);
        }
        return took;
    };

    for (int i = 0; i < k_warmup; ++i) {
        ours();
        peer();
    }
    // Both must have built the same data URLs.
    auto our_urls = data_urls(platform.clipboard.writes.back().first);
    auto peer_urls = data_urls(read_file(root / "peer.html"));
    // Both the count and every URL must match the shell's output byte for byte before any timing
    // is taken.
    if (our_urls.size() != k_pictures || our_urls != peer_urls) {
        std::fprintf(stderr, "disagreement: ours %zu data URLs, peer %zu\n", our_urls.size(), peer_urls.size());
        return 1;
    }
    std::vector<double> our_times, peer_times;
    for (int i = 0; i < k_rounds; ++i) {
        our_times.push_back(ours());
        peer_times.push_back(peer());
        // Clearing each round keeps the fake clipboard from holding fifteen copies of an HTML of
        // several megabytes.
        platform.clipboard.writes.clear();
    }
    double a = median(our_times);
    double b = median(peer_times);
    // Estimated output size: base64 turns each 3 bytes into 4, so 12 MB of pictures adds about 16
    // MB to the HTML.
    std::printf("clipboard_write_html: %d pictures, %.1f MB of picture data, HTML out %.1f MB\n", k_pictures, total / 1048576.0,
        our_urls.empty() ? 0.0 : static_cast<double>(html.size() + total * 4 / 3) / 1048576.0);
    std::printf("ours (embed + fake clipboard, in process):  median %8.2f ms  (%d rounds)\n", a, k_rounds);
    std::printf("peer (sh loop of base64 -w0, 20 processes): median %8.2f ms  (%d rounds)\n", b, k_rounds);
    // Above 1, the shell loop was slower than the in-process path.
    std::printf("ratio peer / ours: %.2f\n", b / a);
    stdfs::remove_all(dir);
    return 0;
}
