// The library export against `cp -a` of the same folder, on one file system.
// See README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/export/library_export.hpp"
#include "app/platform/linux/real_paths.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write(std::string const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// 10,000 notes of 1–5 KB in 100 folders and 300 pictures of 50–500 KB.
size_t make_library(std::string const& root, unsigned seed)
{
    // A fixed seed makes every run build the same library, so timings compare across runs.
    std::mt19937 random(seed);
    auto between = [&](size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(random); };
    size_t files = 0;
    // Each of the 100 folders gets 100 notes and 3 pictures, so the returned count is 100 × 103 =
    // 10,300.
    for (int f = 0; f < 100; ++f) {
        auto folder = fmt::format("{}/Folder {:03}", root, f);
        stdfs::create_directories(folder + "/assets");
        for (int n = 0; n < 100; ++n) {
            std::string text = fmt::format("# Note {} {}\n\n", f, n);
            auto size = between(1024, 5120);
            // Whole lines are appended until the size is reached, so a note can end up to one line
            // longer than the drawn size.
            while (text.size() < size)
                text += "Words of a note, 中文导出, line " + std::to_string(between(0, 99999)) + ".\n";
            write(fmt::format("{}/Note {:03}.md", folder, n), text);
            ++files;
        }
        for (int p = 0; p < 3; ++p) {
            std::string picture(between(50 * 1024, 500 * 1024), '\0');
            for (auto& byte : picture)
                byte = static_cast<char>(random());
            write(fmt::format("{}/assets/picture-{}.png", folder, p), picture);
            ++files;
        }
    }
    return files;
}

// Takes a copy so sorting leaves the caller's readings in order; with the three readings used here
// it returns the middle one, index 1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template<typename F>
double timed_ms(F&& run)
{
    auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}

int main(int argc, char** argv)
{
    std::string base = argc > 1 ? argv[1] : (stdfs::temp_directory_path() / "qm-bench-library-export").string();
    // Clears anything left by an earlier run so each export and copy starts from an empty target
    // folder.
    stdfs::remove_all(base);
    auto root = base + "/Notes";
    auto targets = base + "/out";
    stdfs::create_directories(root);
    stdfs::create_directories(targets);
    auto files = make_library(root, 20261212);
    std::printf("input  %zu files in %s (seed 20261212)\n", files, root.c_str());

    qm::app::RealPaths paths;
    // Both runners share this counter, so every run writes a distinct target: bench-0, cp-1,
    // bench-2, cp-3 and so on.
    int run = 0;
    auto ours = [&] {
        auto made = qm::app::export_all_job(qm::fs::system_fs(), paths, root, targets, fmt::format("bench-{}", run++));
        if (!made) {
            std::fprintf(stderr, "export failed: %s\n", made.error().message.c_str());
            std::exit(1);
        }
    };
    auto peer = [&] {
        auto command = fmt::format("cp -a '{}' '{}/cp-{}'", root, targets, run++);
        if (std::system(command.c_str()) != 0)
            std::exit(1);
    };
    // One untimed run each, then three alternating, each into a fresh target.
    ours();
    peer();
    std::vector<double> our_ms, peer_ms;
    for (int i = 0; i < 3; ++i) {
        // Alternating the two runners spreads cache and disk state evenly between them.
        our_ms.push_back(timed_ms(ours));
        peer_ms.push_back(timed_ms(peer));
    }
    auto ours_median = median(our_ms);
    auto peer_median = median(peer_ms);
    // Throughput is files over seconds; for example, 10,300 files in 2,060 ms gives 5,000 files/s.
    std::printf("ours   export_all_job  median %8.1f ms  %8.0f files/s\n", ours_median, files / (ours_median / 1000));
    std::printf("peer   cp -a           median %8.1f ms  %8.0f files/s\n", peer_median, files / (peer_median / 1000));
    std::printf("ratio  ours / peer     %.2f\n", ours_median / peer_median);
    stdfs::remove_all(base);
    return 0;
}
