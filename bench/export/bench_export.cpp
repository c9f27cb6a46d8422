// PDF export: our export job (hidden page, layout, print, pages cut and
// scaled, joined and repaired) against Chromium printing the same HTML to PDF,
// in time on a long note and in file size on a short, a long and a CJK note.
// Run under tools/with-display.sh; see README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "app/export/job.hpp"
#include "app/export/merge.hpp"
#include "app/gtk/gtk_application.hpp"
#include "bench/common/display_run.hpp"
#include "bench/common/program.hpp"
#include "bench/common/shell.hpp"
#include "core/platform/fs.hpp"
#include "support/locations.hpp"

namespace {

using Wall = std::chrono::steady_clock;
using namespace qm::app;

constexpr int k_runs = 5;
// A fixed seed gives the same 30-page note on every run.
constexpr unsigned k_seed = 20261212;

using qm::bench::sh;

// About 30 A4 pages: headings, Latin and CJK paragraphs, tables, code.
std::string make_note(unsigned seed)
{
    std::mt19937 random(seed);
    auto pick = [&](std::vector<std::string> const& from) { return from[random() % from.size()]; };
    std::vector<std::string> latin = { "river", "office", "quiet", "morning", "letters", "garden", "station", "fields",
        "window", "first", "offered", "coffee", "harbour", "notes", "evening", "winter" };
    std::vector<std::string> cjk = { "中文", "导出", "山", "人", "文", "一二三", "北京", "天气", "记录", "笔记", "今天", "我们" };
    std::string note = "# Field notes\n\n";
    // Each of the 29 sections holds four paragraphs of 40 to 79 words, about one in three of them
    // Chinese; every third section adds a six-row table and every fourth a code block, 9 tables
    // and 7 blocks in all.
    for (int section = 1; section <= 29; ++section) {
        note += fmt::format("## Section {}\n\n", section);
        for (int p = 0; p < 4; ++p) {
            bool chinese = random() % 3 == 0;
            int words = 40 + static_cast<int>(random() % 40);
            for (int w = 0; w < words; ++w)
                note += chinese ? pick(cjk) : pick(latin) + " ";
            note += chinese ? "。\n\n" : ".\n\n";
        }
        if (section % 3 == 0) {
            note += "| Day | Place | Count |\n| --- | --- | --- |\n";
            for (int r = 0; r < 6; ++r)
                note += fmt::format("| {} | {} | {} |\n", r + 1, pick(latin), random() % 1000);
            note += "\n";
        }
        if (section % 4 == 0)
            note += "```\nfor (int i = 0; i < n; ++i)\n    total += values[i];\nreturn total;\n```\n\n";
    }
    return note;
}

// Half an A4 page: a title and three short paragraphs.
std::string make_short_note()
{
    return "# Short note\n\nThe river office was quiet this morning, with letters from the garden station.\n\n"
           "Fields outside the window were first offered to the harbour. Coffee and notes in the evening, "
           "and winter on the way.\n\nA last line before the end.\n";
}

// About five A4 pages of Chinese text only: the face every page needs.
std::string make_cjk_note(unsigned seed)
{
    // The same seed as the long note but a different use of its draws: 8 sections of four
    // paragraphs, each 40 to 79 words with no spaces.
    std::mt19937 random(seed);
    std::vector<std::string> words = { "中文", "导出", "山", "人", "文", "一二三", "北京", "天气", "记录", "笔记", "今天", "我们",
        "学校", "朋友", "电话", "时间", "工作", "问题", "城市", "河流", "早上", "晚上", "图书馆", "火车站" };
    std::string note = "# 笔记\n\n";
    for (int section = 1; section <= 8; ++section) {
        note += fmt::format("## 第{}节\n\n", section);
        for (int p = 0; p < 4; ++p) {
            int count = 40 + static_cast<int>(random() % 40);
            for (int w = 0; w < count; ++w)
                note += words[random() % words.size()];
            note += "。\n\n";
        }
    }
    return note;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Upper middle element of a sorted copy: with 5 runs, index 2, the true median.
    return values[values.size() / 2];
}

size_t pdf_pages(std::string const& path)
{
    QPDF pdf;
    // Counts the pages of a written file: the peer's in the timing lines, and both sides' in the
    // size table.
    pdf.processFile(path.c_str());
    return QPDFPageDocumentHelper(pdf).getAllPages().size();
}

using qm::bench::pump_until;

}

int main(int argc, char** argv)
{
    std::string home = qm::bench::private_home_on_display("bench_export", argc, argv);
    if (home.empty())
        return 1;

    // Every note goes through the same md tool in pdf mode after being written to home/note.md;
    // empty output ends the run.
    auto html_of = [&](std::string const& markdown) {
        auto markdown_file = home + "/note.md";
        std::ofstream(markdown_file) << markdown;
        auto html = sh(fmt::format("cd '{}' && node --import tsx tools/md.ts export-html pdf < '{}'", qm::test::source_path("web"), markdown_file));
        if (html.empty()) {
            std::fputs("bench_export: the md tool wrote nothing\n", stderr);
            std::exit(1);
        }
        return html;
    };
    // The long note's HTML is made once and used for every timed run on both sides.
    auto html = html_of(make_note(k_seed));

    auto* program = qm::bench::assembled_program("app.quillmere.desktop.bench");
    if (!program)
        return 1;
    pump_until([&] { return program->set_up(); });

    // The job runs on a thread while the main thread turns the GTK loop; any failure ends the
    // benchmark, so every timing is of a successful export.
    auto export_pages = [&](std::string const& html) -> ExportPages {
        std::optional<qm::Result<ExportPages>> result;
        std::thread job([&] { result = run_export_job(program->app(), ExportMode::Pdf, html, ""); });
        pump_until([&] { return result.has_value(); });
        job.join();
        if (!*result) {
            std::fprintf(stderr, "bench_export: %s\n", (*result).error().message.c_str());
            std::exit(1);
        }
        return **result;
    };

    // Timed from the start of the job until its pages are in memory; joining them into one file is
    // not in this figure.
    auto ours = [&]() -> std::pair<double, size_t> {
        auto start = Wall::now();
        auto exported = export_pages(html);
        return { std::chrono::duration<double, std::milli>(Wall::now() - start).count(), exported.pages.size() };
    };

    // Chromium prints the same document with the export's page box.
    auto peer_pdf = home + "/peer.pdf";
    auto print_peer = [&](std::string const& html) {
        auto peer_file = home + "/note.html";
        auto peer_html = html;
        // The style replaces the first "</head>", seven characters, with the page rule and the tag
        // again: a 595 by 842 pixel page, 64 px margins top and bottom, 56 px at the sides.
        peer_html.replace(peer_html.find("</head>"), 7, "<style>@page { size: 595px 842px; margin: 64px 56px }</style></head>");
        std::ofstream(peer_file) << peer_html;
        // The old PDF is removed first, so a print that writes nothing leaves no earlier file to
        // be counted.
        std::filesystem::remove(peer_pdf);
        sh(fmt::format("chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer --print-to-pdf='{}' 'file://{}' 2>/dev/null",
            peer_pdf, peer_file));
    };
    // Each peer run starts a fresh Chromium, so its time includes the browser's start-up.
    auto peer = [&]() -> std::pair<double, size_t> {
        auto start = Wall::now();
        print_peer(html);
        double ms = std::chrono::duration<double, std::milli>(Wall::now() - start).count();
        return { ms, pdf_pages(peer_pdf) };
    };

    // One unmeasured run each: the web process, fonts and the disk cache warm.
    auto [warm_ours, our_pages] = ours();
    auto [warm_peer, peer_pages] = peer();
    std::vector<double> our_ms;
    std::vector<double> peer_ms;
    // Runs alternate, ours then peer, five times each, so a slow spell on the machine tends to
    // fall on both sides.
    for (int i = 0; i < k_runs; ++i) {
        our_ms.push_back(ours().first);
        peer_ms.push_back(peer().first);
    }
    std::printf("note: seed %u, %zu bytes of export HTML\n", k_seed, html.size());
    std::printf("ours   run_export_job pdf      median %8.1f ms  (min %.1f, max %.1f)  %zu pages\n", median(our_ms),
        *std::min_element(our_ms.begin(), our_ms.end()), *std::max_element(our_ms.begin(), our_ms.end()), our_pages);
    std::printf("peer   chromium --print-to-pdf median %8.1f ms  (min %.1f, max %.1f)  %zu pages\n", median(peer_ms),
        *std::min_element(peer_ms.begin(), peer_ms.end()), *std::max_element(peer_ms.begin(), peer_ms.end()), peer_pages);
    // Below 1, our median was faster than Chromium's.
    std::printf("ratio  ours / peer             %.2f\n", median(our_ms) / median(peer_ms));

    // Sizes: the file the export writes (pages joined, text mapping repaired)
    // against Chromium's print of the same HTML.
    std::printf("\n%-22s %12s %6s %12s %6s %7s  %s\n", "file size", "ours bytes", "pages", "peer bytes", "pages", "ratio", "target");
    // Three notes compared in file size only: half a page, the 30-page note again, and five pages
    // of Chinese.
    for (auto const& [name, markdown] : std::vector<std::pair<std::string, std::string>> {
             { "short note", make_short_note() }, { "30-page note", make_note(k_seed) }, { "CJK note", make_cjk_note(k_seed) } }) {
        auto note_html = html_of(markdown);
        auto ours_pdf = home + "/ours.pdf";
        auto exported = export_pages(note_html);
        // merge_page_pdfs joins the job's page PDFs into one file at ours.pdf; a failure ends the
        // run.
        if (auto written = qm::app::merge_page_pdfs(qm::fs::system_fs(), exported.pages, ours_pdf); !written) {
            std::fprintf(stderr, "bench_export: %s\n", written.error().message.c_str());
            std::exit(1);
        }
        print_peer(note_html);
        auto ours_size = std::filesystem::file_size(ours_pdf);
        auto peer_size = std::filesystem::file_size(peer_pdf);
        // The ratio is our bytes over the peer's; the target column is printed as text and never
        // checked.
        std::printf("%-22s %12ju %6zu %12ju %6zu %7.2f  <= 1.5\n", name.c_str(), static_cast<uintmax_t>(ours_size),
            pdf_pages(ours_pdf), static_cast<uintmax_t>(peer_size), pdf_pages(peer_pdf),
            static_cast<double>(ours_size) / static_cast<double>(peer_size));
        std::fflush(stdout);
    }
    // Removes the private home, then ends with _exit, skipping exit handlers and static
    // destructors.
    std::filesystem::remove_all(home);
    ::_exit(0);
}
