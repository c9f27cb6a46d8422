// bench/updater: download and verify through the updater against curl then
// `minisign -Vm`, from one local HTTPS server; then the updater's
// extract-and-swap. See README.md.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>

#include "app/platform/linux/curl_http.hpp"
#include "app/update/updater.hpp"
#include "support/https_server.hpp"

namespace {

using namespace qm::app;
using Clock = std::chrono::steady_clock;

// Host name in the TLS certificate; connect_to and curl's --connect-to send it to the local
// server's port on 127.0.0.1.
constexpr char const* k_host = "updates.quillmere.test";
// Timed rounds per size, run after one untimed warm-up; the medians are taken over these.
constexpr int k_rounds = 5;

// Runs a shell command with its output discarded; any non-zero status ends the benchmark with
// status 1 and names the command.
void run(std::string const& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Takes the upper median: with 5 values it returns the third smallest, and with an even count the
// higher of the two middle values. It works on a copy, so the caller's order is kept.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}

int main()
{
    // Keys, certificates, archives and trees all live under one fresh temporary directory, which
    // is removed at the end.
    char pattern[] = "/tmp/qm-bench-updater-XXXXXX";
    std::string dir = ::mkdtemp(pattern);
    run(fmt::format("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN={} -addext subjectAltName=DNS:{} -keyout {}/tls.key -out {}/tls.crt",
        k_host, k_host, dir, dir));
    run(fmt::format("minisign -G -W -p {}/key.pub -s {}/key.sec", dir, dir));
    auto pub = read_file(dir + "/key.pub");
    // The public key file's first line is a comment, and the key itself starts on the second line.
    auto key = *parse_public_key(pub.substr(pub.find('\n') + 1));
    qm::test::HttpsServer server(dir + "/tls.crt", dir + "/tls.key");
    TransportOptions transport;
    transport.ca_file = dir + "/tls.crt";
    // Both clients trust the self-signed certificate and resolve the test host to the local
    // server, with proxies bypassed.
    transport.connect_to = { fmt::format("{}:443:127.0.0.1:{}", k_host, server.port()) };
    transport.no_proxy = true;
    CurlHttpClient http(transport);

    std::printf("size_mib,ours_mb_s,curl_minisign_mb_s,ratio,extract_swap_s\n");
    for (size_t mib : { 64, 256 }) {
        // An uncompressed tar of one program folder with a random payload of that size.
        auto tree = fmt::format("{}/tree-{}", dir, mib);
        run(fmt::format("mkdir -p {}/Quillmere/bin {}/Quillmere/share/quillmere", tree, tree));
        write_file(tree + "/Quillmere/bundle.json",
            fmt::format("{{\"id\": \"app.quillmere.desktop\", \"version\": \"0.8.0\", \"platform\": \"{}\"}}", platform_key()));
        write_file(tree + "/Quillmere/bin/quillmere", "#!/bin/sh\n");
        ::chmod((tree + "/Quillmere/bin/quillmere").c_str(), 0755);
        std::mt19937_64 random(42);
        // mib << 20 turns MiB into bytes, for example 64 into 67108864. The payload is filled
        // eight bytes at a time from a fixed seed, so every run builds the same archive.
        std::string payload(mib << 20, '\0');
        for (size_t i = 0; i + 8 <= payload.size(); i += 8) {
            auto word = random();
            std::memcpy(payload.data() + i, &word, 8);
        }
        write_file(tree + "/Quillmere/share/quillmere/payload", payload);
        // Frees the payload before the archive is read back, so two copies of up to 256 MiB are
        // not held at once.
        payload.clear();
        payload.shrink_to_fit();
        auto name = fmt::format("quillmere-0.8.0-{}.tar", platform_key());
        auto archive = fmt::format("{}/{}", tree, name);
        run(fmt::format("tar -C {} -cf {} Quillmere", tree, archive));
        // Signs the archive with a trusted comment giving the file name and version; the signature
        // is written beside it as archive.minisig.
        run(fmt::format("minisign -S -s {}/key.sec -m {} -t 'file:{} version:0.8.0'", dir, archive, name));
        auto bytes = read_file(archive);
        // Size in MB of 10^6 bytes, taken from the archive and not the payload, so the throughput
        // columns are MB/s.
        auto size = double(bytes.size()) / 1e6;
        auto path = fmt::format("/dl/{}", name);
        server.route(path, { .status = 200, .body = std::move(bytes) });
        Release release { "0.8.0", fmt::format("https://{}{}", k_host, path), read_file(archive + ".minisig"), std::nullopt };

        auto programs = fmt::format("{}/programs-{}", dir, mib);
        run(fmt::format("mkdir -p {}/Quillmere/bin", programs));
        // An existing program folder to install into, holding an empty bundle.json.
        write_file(programs + "/Quillmere/bundle.json", "{}");
        InstallTarget target { programs + "/Quillmere", "0.8.0", std::string(platform_key()) };

        std::vector<double> ours, peer, swap;
        for (int round = -1; round < k_rounds; ++round) { // round -1 warms up
            auto start = Clock::now();
            // This timing covers download and verification together, matching curl followed by
            // minisign -Vm below.
            auto staged = download_verified(http, key, release, target, {});
            double our_time = seconds_since(start);
            if (!staged) {
                std::fprintf(stderr, "updater: %s\n", staged.error().message.c_str());
                return 1;
            }
            start = Clock::now();
            auto installed = install_archive(staged->fd(), target);
            double swap_time = seconds_since(start);
            if (!installed) {
                std::fprintf(stderr, "install: %s\n", installed.error().message.c_str());
                return 1;
            }
            // Runs after each install and outside every timed span.
            remove_old_trees(target.program_folder);

            auto out = fmt::format("{}/curl-{}", dir, name);
            start = Clock::now();
            run(fmt::format("curl -sS --fail --noproxy '*' --cacert {}/tls.crt --connect-to {}:443:127.0.0.1:{} -o {} {}", dir, k_host,
                server.port(), out, release.url));
            run(fmt::format("minisign -Vm {} -x {}.minisig -p {}/key.pub", out, archive, dir));
            double peer_time = seconds_since(start);
            ::unlink(out.c_str());
            // The warm-up round still runs both sides fully, including their failure exits, but
            // records nothing.
            if (round < 0)
                continue;
            ours.push_back(size / our_time);
            peer.push_back(size / peer_time);
            swap.push_back(swap_time);
        }
        // A ratio above 1 means the updater was faster than curl plus minisign.
        std::printf("%zu,%.1f,%.1f,%.2f,%.3f\n", mib, median(ours), median(peer), median(ours) / median(peer), median(swap));
        std::fflush(stdout);
        run(fmt::format("rm -rf {} {}", tree, programs));
    }
    run(fmt::format("rm -rf {}", dir));
    return 0;
}
