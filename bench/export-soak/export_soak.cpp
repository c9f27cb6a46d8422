// Many exports in one process: PDF, cards and long images of one note, in
// turns, through the assembled application's export job (hidden page,
// prints, snapshots), the way the export dialog runs them one after another.
// A crash ends the process; a failed export is counted and printed.
//   tools/with-display.sh build/bench/export-soak/bench_export_soak [ROUNDS]   (default 100)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "app/export/job.hpp"
#include "app/gtk/gtk_application.hpp"
#include "bench/common/display_run.hpp"
#include "bench/common/program.hpp"
#include "bench/common/shell.hpp"
#include "support/locations.hpp"

namespace {

using namespace qm::app;

using qm::bench::sh;

using qm::bench::pump_until;

// Two A4 pages, about three cards, a long image of about 3000 pixels.
std::string note()
{
    std::string text = "# Trip to Lisbon\n\n";
    for (int i = 1; i <= 14; ++i)
        text += fmt::format("Paragraph {} of the trip: we walked along the river to the harbour office. 一二三 中文导出。\n\n", i);
    text += "| Day | Place |\n| --- | --- |\n| 1 | Alfama |\n| 2 | Belém |\n\n```\nfn main() {}\n```\n";
    return text;
}

}

int main(int argc, char** argv)
{
    // With no argument the run does 100 rounds; text that is not a number gives 0, and then no
    // export runs.
    int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    // HOME and the XDG folders point at a fresh temporary folder before GTK starts, so this run's
    // settings, library and page storage stay apart.
    std::string home = qm::bench::private_home_on_display("bench_export_soak", argc, argv);
    if (home.empty())
        return 1;
    auto markdown = home + "/note.md";
    std::ofstream(markdown) << note();
    struct Kind {
        ExportMode mode;
        char const* name;
        std::string html;
        int done = 0;
        int failed = 0;
    };
    // One export HTML per mode, plus counters of exports run and failed.
    Kind kinds[] = { { ExportMode::Pdf, "pdf", {} }, { ExportMode::Cards, "cards", {} }, { ExportMode::Long, "long", {} } };
    for (auto& kind : kinds) {
        // The md tool renders the same markdown as each mode's export HTML; empty output means the
        // tool could not run.
        kind.html = sh(fmt::format("cd '{}' && node --import tsx tools/md.ts export-html {} < '{}'", qm::test::source_path("web"), kind.name, markdown));
        if (kind.html.empty()) {
            std::fputs("bench_export_soak: the md tool wrote nothing\n", stderr);
            return 1;
        }
    }

    auto* program = qm::bench::assembled_program("app.quillmere.desktop.soak");
    if (!program)
        return 1;
    // The main loop turns until the program reports itself set up, before any export starts.
    pump_until([&] { return program->set_up(); });

    auto start = std::chrono::steady_clock::now();
    for (int round = 1; round <= rounds; ++round) {
        for (auto& kind : kinds) {
            std::optional<qm::Result<ExportPages>> result;
            // Each export runs on its own thread while the main thread turns the GTK loop until a
            // result arrives; only cards get a title, Soak.
            std::thread job([&] { result = run_export_job(program->app(), kind.mode, kind.html, kind.mode == ExportMode::Cards ? "Soak" : ""); });
            pump_until([&] { return result.has_value(); });
            job.join();
            ++kind.done;
            if (!*result) {
                ++kind.failed;
                std::fprintf(stderr, "round %d %s: %s: %s\n", round, kind.name, result->error().code.c_str(), result->error().message.c_str());
            }
        }
        // Progress prints every ten rounds and is flushed each round, so it shows even when output
        // goes to a pipe or file.
        if (round % 10 == 0)
            std::printf("%d rounds, %.0f s\n", round, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::fflush(stdout);
    }
    for (auto const& kind : kinds)
        std::printf("%-5s %d exports, %d failed\n", kind.name, kind.done, kind.failed);
    std::fflush(stdout);
    std::filesystem::remove_all(home);
    // The exit status is 1 when any mode had a failure; _exit ends the process without running
    // exit handlers or static destructors.
    bool failed = std::any_of(std::begin(kinds), std::end(kinds), [](Kind const& kind) { return kind.failed > 0; });
    ::_exit(failed ? 1 : 0);
}
