// The export through the assembled application: the real GTK program, the
// packaged export page, printing and snapshots, on a fresh home folder. Each
// job runs on a worker while the test turns the main loop. Runs under
// tools/with-display.sh.

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <cmath>
#include <filesystem>
#include <regex>
#include <thread>
#include <unistd.h>

#include <cairo.h>
#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtk/gtk.h>
#include <utf8proc.h>
#include <webkit2/webkit2.h>

#include "app/export/job.hpp"
#include "app/export/png.hpp"
#include "app/export/state.hpp"
#include "app/gtk/gtk_application.hpp"
#include "support/file_manager.hpp"
#include "support/fixtures.hpp"
#include "support/home.hpp"
#include "support/web_view.hpp"
#include "support/locations.hpp"

namespace qm::app::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using qm::test::invoke;
using qm::test::js;
using qm::test::run_until;

// Suite-wide globals. `temp_root` is the TMPDIR set in main, where each export job makes its
// private folder.
qm::test::TempDir* home = nullptr;
std::string temp_root;
GtkApplication* application = nullptr;
gtk::Program* program = nullptr;

std::string notes_folder()
{
    return *home / ".config/app.quillmere.desktop/Notes";
}

WebKitWebView* main_view()
{
    return program->web_views().view("main");
}

// Runs a command line and returns its standard output.
std::string run(std::string const& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The note's export HTML exactly as the md tool (and so the dialog) builds it.
std::string export_html(std::string const& format, std::string const& markdown, std::string const& base_dir)
{
    // Writes the markdown into the home and runs the web project's md tool on it with the format
    // and base folder. Paths are single-quoted for the shell.
    auto input = *home / "note-input.md";
    qm::test::write_file(input, markdown);
    return run(fmt::format("cd '{}' && node --import tsx tools/md.ts export-html {} '{}' < '{}'", qm::test::source_path("web"), format,
        base_dir, input));
}

// Each paragraph ends in a blank line, so the markdown sees separate paragraphs. Each holds its
// own index, words with "ffi" and "fi" in them, and the CJK text checked in the PDF.
std::string paragraphs(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += fmt::format("Paragraph {} of the first trip: we walked along the river and found a small office "
                            "where the staff spoke of fjords and fields. 一二三 中文导出 山人文。\n\n",
            i);
    return text;
}

// Filler, a three-row table, a map picture linked relative to the note, a code block, then the
// same filler again. With base folder "Travel" the picture resolves to Travel/assets/map.png, and
// trip_note(9) is expected to fill three A4 pages.
std::string trip_note(int filler)
{
    return "# Trip\n\n" + paragraphs(filler)
        + "| Day | Place | Note |\n| --- | --- | --- |\n| 1 | Oslo | rain |\n| 2 | Bergen | fjord |\n| 3 | Flåm | train |\n\n"
          "![map](./assets/map.png)\n\n```\nfn main() { println!(\"first\"); }\n```\n\n"
        + paragraphs(filler);
}

// A plain 240x120 green PNG drawn with cairo, with its folder created first.
void write_map_png(std::string const& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 240, 120);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.1, 0.5, 0.3);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// run_export_job blocks until the job ends, and the job needs the main loop. So it runs on a
// worker while this thread turns the loop for up to 120 s, and the worker is joined before its
// result is moved out.
Result<ExportPages> export_now(ExportMode mode, std::string const& html, std::string const& watermark = "")
{
    std::optional<Result<ExportPages>> result;
    std::thread job([&] { result = run_export_job(program->app(), mode, html, watermark); });
    EXPECT_TRUE(run_until([&] { return result.has_value(); }, 120s));
    job.join();
    return std::move(*result);
}

// What every job leaves: no export view, no job, nothing in its folder.
void expect_nothing_left()
{
    auto* exports = program->app().state().get<Exports>();
    ASSERT_TRUE(exports);
    EXPECT_FALSE(exports->busy.load());
    {
        std::lock_guard lock(exports->current_job_mutex);
        EXPECT_FALSE(exports->current.has_value());
    }
    for (uint64_t id = 1; id <= exports->job_counter.load(); ++id)
        EXPECT_EQ(program->web_views().view(fmt::format("export-{}", id)), nullptr) << id;
    for (auto const& entry : std::filesystem::directory_iterator(temp_root))
        EXPECT_FALSE(entry.path().filename().string().starts_with("quillmere-export-")) << entry.path();
}

// Decodes UTF-8 into code points with utf8proc_iterate. It stops at the first invalid sequence, so
// everything after bad bytes is dropped.
std::u32string code_points(std::string const& text)
{
    std::u32string out;
    auto const* bytes = reinterpret_cast<utf8proc_uint8_t const*>(text.data());
    utf8proc_ssize_t at = 0;
    while (at < static_cast<utf8proc_ssize_t>(text.size())) {
        utf8proc_int32_t c = 0;
        auto n = utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(text.size()) - at, &c);
        if (n <= 0)
            break;
        out.push_back(static_cast<char32_t>(c));
        at += n;
    }
    return out;
}

// The ideograph a Kangxi radical stands for, by its compatibility mapping.
char32_t ideograph_of(char32_t c)
{
    if (c < 0x2E80 || c > 0x2FDF)
        return c;
    utf8proc_int32_t out[4];
    int options = UTF8PROC_COMPOSE | UTF8PROC_COMPAT;
    auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), out, 4, static_cast<utf8proc_option_t>(options), nullptr);
    return n == 1 ? static_cast<char32_t>(out[0]) : c;
}

class Export : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        application = gtk_application_new("app.quillmere.desktop.exporttest", G_APPLICATION_NON_UNIQUE);
        ASSERT_TRUE(g_application_register(G_APPLICATION(application), nullptr, nullptr));
        // Unlike the app suite, no program path or support page is given; the inputs come only
        // from the environment set in main.
        program = new gtk::Program(application, gtk::startup_inputs(Environment::of_process()));
        ASSERT_TRUE(run_until([] { return program->set_up(); }));
        ASSERT_FALSE(program->setup_error()) << *program->setup_error();
        // The Inbox appears once the main page's own start has made the library. The map is
        // written only after that, into the library.
        ASSERT_TRUE(run_until([] { return std::filesystem::is_directory(notes_folder() + "/Inbox"); }, 60s));
        write_map_png(notes_folder() + "/Travel/assets/map.png");
        // The main page hears the progress the way the dialog will.
        ASSERT_TRUE(run_until([] {
            return js(main_view(), "if (!window.__QM_BRIDGE__) return 'no';"
                                   " if (!window.__progress) { window.__progress = [];"
                                   " await window.__QM_BRIDGE__.listen('export-progress', (e) => window.__progress.push(e.payload)); }"
                                   " return 'yes';")
                == "yes";
        }));
    }
};

TEST_F(Export, PdfPagesAreA4WithTheirTextInOrder)
{
    // The built HTML must point the picture at the qmimg address with its slashes encoded.
    auto html = export_html("pdf", trip_note(9), "Travel");
    ASSERT_THAT(html, ::testing::HasSubstr("qmimg://localhost/Travel%2Fassets%2Fmap.png"));
    auto pages = export_now(ExportMode::Pdf, html);
    ASSERT_TRUE(pages) << pages.error().message;
    EXPECT_EQ(pages->pages.size(), 3u) << "the fixture should fill three pages";
    expect_nothing_left();

    std::string text;
    for (size_t i = 0; i < pages->pages.size(); ++i) {
        auto file = *home / fmt::format("page-{}.pdf", i + 1);
        qm::test::write_file(file, pages->pages[i]);
        // Each page is its own one-page PDF of 595 x 842 points, which is A4.
        auto info = run("pdfinfo '" + file + "'");
        EXPECT_THAT(info, ::testing::ContainsRegex("Pages: +1\n")) << i;
        EXPECT_THAT(info, ::testing::ContainsRegex("Page size: +595 x 842 pts")) << i;
        // Raw text from every page is joined in page order, so the order checks below span the
        // pages.
        text += run("pdftotext -raw '" + file + "' -");
        if (i == 0) {
            // The title's left edge sits on the page's left margin.
            auto boxes = run("pdftotext -bbox '" + file + "' -");
            std::smatch found;
            ASSERT_TRUE(std::regex_search(boxes, found, std::regex(R"re(<word xMin="([0-9.]+)"[^>]*>Trip</word>)re"))) << boxes.substr(0, 2000);
            EXPECT_NEAR(std::stod(found[1]), 56, 1);
        }
    }
    for (auto word : { "Trip", "Paragraph", "office", "fjords", "fields", "Oslo", "Bergen", "Flåm", "train", "println!", "first" })
        EXPECT_THAT(text, ::testing::HasSubstr(word)) << word;
    auto points = code_points(text);
    for (char32_t c : points)
        EXPECT_FALSE(c >= 0xFB00 && c <= 0xFB06) << "a ligature in the text: U+" << std::hex << uint32_t(c);
    std::u32string readable;
    for (char32_t c : points)
        readable.push_back(ideograph_of(c));
    for (char32_t c : code_points("一二三中文导出山人文"))
        EXPECT_NE(readable.find(c), std::u32string::npos) << "missing U+" << std::hex << uint32_t(c);
    // In order: the title, the first paragraph, the table, the code.
    EXPECT_LT(text.find("Trip"), text.find("Paragraph"));
    EXPECT_LT(text.find("Paragraph"), text.find("Oslo"));
    EXPECT_LT(text.find("Oslo"), text.find("println!"));

    auto heard = Json::parse(js(main_view(), "return JSON.stringify(window.__progress);"));
    // One progress event before any page and one after each of the three, each with the same
    // total.
    EXPECT_EQ(heard, Json::parse(R"([{"done":0,"total":3},{"done":1,"total":3},{"done":2,"total":3},{"done":3,"total":3}])"));
}

// A note with nothing in it prints as one blank A4 page, as its cards are one blank card.
TEST_F(Export, AnEmptyNoteIsOneBlankPage)
{
    auto pages = export_now(ExportMode::Pdf, export_html("pdf", "", "Travel"));
    ASSERT_TRUE(pages) << pages.error().message;
    expect_nothing_left();
    ASSERT_EQ(pages->pages.size(), 1u);
    auto file = *home / "empty.pdf";
    qm::test::write_file(file, pages->pages[0]);
    auto info = run("pdfinfo '" + file + "'");
    EXPECT_THAT(info, ::testing::ContainsRegex("Pages: +1\n")) << info;
    EXPECT_THAT(info, ::testing::ContainsRegex("Page size: +595 x 842 pts")) << info;
    // All whitespace and form feeds are stripped from the text; whatever remains must be empty.
    EXPECT_THAT(run("pdftotext '" + file + "' - | tr -d '[:space:]\\f'"), ::testing::IsEmpty());
}

TEST_F(Export, CardsCarryTheWatermarkOnPaper)
{
    // Cards with the watermark "Quillmere". Nine filler paragraphs must give at least two cards.
    auto pages = export_now(ExportMode::Cards, export_html("cards", trip_note(9), "Travel"), "Quillmere");
    ASSERT_TRUE(pages) << pages.error().message;
    expect_nothing_left();
    ASSERT_GE(pages->pages.size(), 2u);
    std::filesystem::create_directories(*home / "out");
    // render_png puts the cards in a folder named after the file's stem, so out/Trip.png becomes
    // out/Trip/Trip-01.png and so on. It writes one file per page.
    auto written = render_png(fs::system_fs(), pages->pages, *home / "out/Trip.png", ExportMode::Cards, pages->height);
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_EQ(written->files.size(), pages->pages.size());
    EXPECT_EQ(written->files[0], *home / "out/Trip/Trip-01.png");
    for (auto const& file : written->files) {
        GError* error = nullptr;
        GdkPixbuf* card = gdk_pixbuf_new_from_file(file.c_str(), &error);
        ASSERT_TRUE(card) << file;
        ASSERT_EQ(gdk_pixbuf_get_width(card), 1080);
        ASSERT_EQ(gdk_pixbuf_get_height(card), 1440);
        int stride = gdk_pixbuf_get_rowstride(card);
        int channels = gdk_pixbuf_get_n_channels(card);
        guchar const* pixels = gdk_pixbuf_read_pixels(card);
        // A pixel counts as paper when its first three channels are all 0xf7, whatever the channel
        // count.
        auto is_paper = [&](int x, int y) {
            auto const* p = pixels + y * stride + x * channels;
            return p[0] == 0xf7 && p[1] == 0xf7 && p[2] == 0xf7;
        };
        // Rows 0 to 90 must be paper across the full width, so nothing is drawn in the top margin.
        int top_off_paper = 0;
        for (int y = 0; y <= 90; ++y)
            for (int x = 0; x < 1080; ++x)
                top_off_paper += !is_paper(x, y);
        EXPECT_EQ(top_off_paper, 0) << file;
        int mark = 0;
        // The band from rows 1378 to 1406 and columns 80 to 1000 must hold more than 200 non-paper
        // pixels, which is taken as the drawn watermark.
        for (int y = 1378; y <= 1406; ++y)
            for (int x = 80; x <= 1000; ++x)
                mark += !is_paper(x, y);
        EXPECT_GT(mark, 200) << file << ": no watermark in the bottom margin";
        g_object_unref(card);
    }
}

TEST_F(Export, LongImageIsOnePictureTwiceTheReportedHeight)
{
    // 215 paragraphs give a reported height between 16384 and 20000.
    auto pages = export_now(ExportMode::Long, export_html("long", paragraphs(215), ""));
    ASSERT_TRUE(pages) << pages.error().message;
    expect_nothing_left();
    EXPECT_GT(pages->height, 16384);
    EXPECT_LE(pages->height, 20000);
    auto dest = *home / "Long.png";
    auto written = render_png(fs::system_fs(), pages->pages, dest, ExportMode::Long, pages->height);
    ASSERT_TRUE(written) << written.error().message;
    auto check = run("pngcheck '" + dest + "' 2>&1; echo status=$?");
    EXPECT_THAT(check, ::testing::HasSubstr("OK")) << check;
    // The PNG is drawn at twice the reported height, rounded up. For a height of 16500.3, for
    // example, it must be 1080x33002.
    EXPECT_THAT(check, ::testing::HasSubstr(fmt::format("(1080x{},", 2 * static_cast<long>(std::ceil(pages->height)))))
        << check;

    // 300 paragraphs are too long for one image. The job fails with too_large and still leaves
    // nothing behind.
    auto too_long = export_now(ExportMode::Long, export_html("long", paragraphs(300), ""));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), (CommandError { "too_large", "the note is too long for one image; export it as cards" }));
    expect_nothing_left();
}

// Lays `html` out in an export window of its own, as a job would, and keeps
// the window so the test can read the page once it has reported.
struct LaidOut {
    WebKitWebView* view = nullptr;
    LayoutOutcome outcome;
};

LaidOut lay_out(std::string const& label, std::string const& html)
{
    auto* exports = program->app().state().get<Exports>();
    auto [tx, rx] = make_oneshot<LayoutOutcome>();
    {
        std::lock_guard lock(exports->current_job_mutex);
        exports->current = CurrentJob { label, export_job_json(99, ExportMode::Pdf, html, ""), std::move(tx) };
    }
    auto made = program->app().platform().window_factory->create_export_window({ label, "export.html", "Quillmere export", 595, 842, 1 });
    EXPECT_TRUE(made);
    std::optional<OneshotOutcome<LayoutOutcome>> heard;
    std::thread waiter([&] { heard = rx.wait(); });
    EXPECT_TRUE(run_until([&] { return heard.has_value(); }, 60s));
    waiter.join();
    {
        std::lock_guard lock(exports->current_job_mutex);
        exports->current.reset();
    }
    LaidOut laid { program->web_views().view(label), tl::unexpected(std::string("no report")) };
    if (heard->end == OneshotEnd::Value)
        laid.outcome = *heard->value;
    return laid;
}

// The font size and 24px line height are fixed, so N lines of filler are exactly N x 24 px.
std::string note_html(std::string const& body)
{
    return "<!doctype html><html><body><div lang=\"en\" style=\"font-family: sans-serif; font-size: 16px; line-height: 24px\">"
        + body + "</div></body></html>";
}

// The layout's repairs in the engine that prints and photographs the notes.
TEST_F(Export, RepairsHoldInTheRealEngine)
{
    // For each filler of 26 to 29 lines, a heading is followed by a four-line code block. Pages
    // sit side by side as 595px columns, so left/595 gives the page index, with +1 guarding a left
    // edge just under a boundary. The heading and the block must share a page, and at least one
    // filler must need the column break the layout inserts.
    int fixes = 0;
    for (int lines = 26; lines <= 29; ++lines) {
        auto label = fmt::format("export-heading-{}", lines);
        auto laid = lay_out(label,
            note_html(fmt::format("<div style=\"height: {}px\"></div><h2 style=\"margin: 0; line-height: 24px; break-after: auto\">Stranded</h2>"
                                  "<pre style=\"margin: 0; line-height: 24px\">code\ncode\ncode\ncode</pre>",
                lines * 24)));
        ASSERT_TRUE(laid.outcome) << laid.outcome.error();
        auto pages = Json::parse(js(laid.view, "const page = (el) => Math.floor((el.getClientRects()[0].left + 1) / 595);"
                                               " return JSON.stringify([page(document.querySelector('#strip h2')),"
                                               " page(document.querySelector('#strip pre')),"
                                               " document.querySelector('#strip h2').style.breakBefore === 'column']);"));
        EXPECT_EQ(pages[0], pages[1]) << "filler of " << lines << " lines";
        fixes += pages[2].get<bool>();
        program->app().platform().window_factory->destroy_window(label);
    }
    EXPECT_GE(fixes, 1);

    // An 80-row table split over pages. Every piece must repeat the "Name" header, sit on a single
    // page and hold its share, with the shares adding up to 80.
    std::string rows;
    for (int i = 0; i < 80; ++i)
        rows += fmt::format("<tr><td>row {}</td><td>{}</td></tr>", i, i * 7);
    auto laid = lay_out("export-table", note_html("<p>Before the table.</p><table style=\"border-collapse: collapse; width: 100%\">"
                                                  "<thead><tr><th>Name</th><th>Value</th></tr></thead><tbody>"
                                                  + rows + "</tbody></table>"));
    ASSERT_TRUE(laid.outcome) << laid.outcome.error();
    EXPECT_GE(laid.outcome->pages, 2u);
    auto tables = Json::parse(js(laid.view, "return JSON.stringify(Array.from(document.querySelectorAll('#strip table')).map((t) => {"
                                            " const pages = Array.from(t.querySelectorAll('td')).map((td) => Math.floor((td.getBoundingClientRect().left + 1) / 595));"
                                            " return { header: t.querySelector('thead th').textContent, rows: t.querySelectorAll('tbody tr').length,"
                                            " first: Math.min(...pages), last: Math.max(...pages) }; }));"));
    ASSERT_GE(tables.size(), 2u) << tables;
    int total = 0;
    for (auto const& table : tables) {
        EXPECT_EQ(table["header"], "Name");
        EXPECT_EQ(table["first"], table["last"]) << tables;
        total += table["rows"].get<int>();
    }
    EXPECT_EQ(total, 80);
    program->app().platform().window_factory->destroy_window("export-table");
}

// A print that disagrees with the layout's count fails the snapshot; it never
// hands over a PDF short of pages or with one the layout did not count.
TEST_F(Export, PrintThatDisagreesWithTheLayoutFails)
{
    // Sixty plain paragraphs, enough for at least two pages.
    std::string body;
    for (int i = 0; i < 60; ++i)
        body += "<p>Plain words that fill a line of the page and then some more, one paragraph after another.</p>";
    auto laid = lay_out("export-count", note_html(body));
    ASSERT_TRUE(laid.outcome) << laid.outcome.error();
    size_t pages = laid.outcome->pages;
    ASSERT_GE(pages, 2u);
    auto* snapshots = program->app().platform().page_snapshots;
    // Takes a vector snapshot of one 595x842 page at x = 595 x page, while claiming the layout
    // counted `layout_pages` pages. It waits on a worker as lay_out does, and yields "dropped" if
    // no value arrived.
    auto print = [&](size_t page, size_t layout_pages) {
        auto [tx, rx] = make_oneshot<SnapshotResult>();
        snapshots->take({ "export-count", SnapshotMode::Vector, { 595.0 * page, 0, 595, 842 }, page, layout_pages },
            std::make_shared<SenderSlot<SnapshotResult>>(std::move(tx)));
        std::optional<OneshotOutcome<SnapshotResult>> heard;
        std::thread waiter([&] { heard = rx.wait(); });
        EXPECT_TRUE(run_until([&] { return heard.has_value(); }, 60s));
        waiter.join();
        EXPECT_EQ(heard->end, OneshotEnd::Value);
        return heard->value.value_or(tl::unexpected(std::string("dropped")));
    };
    // A claim one too high and one too low both fail with the print's own count. The matching
    // claim returns PDF bytes, tried on page 1 so the clip starts at 595.
    auto short_print = print(0, pages + 1);
    ASSERT_FALSE(short_print);
    EXPECT_EQ(short_print.error(), fmt::format("the print has {} pages, the layout {}", pages, pages + 1));
    auto long_print = print(0, pages - 1);
    ASSERT_FALSE(long_print);
    EXPECT_EQ(long_print.error(), fmt::format("the print has {} pages, the layout {}", pages, pages - 1));
    auto agreed = print(1, pages);
    ASSERT_TRUE(agreed) << agreed.error();
    EXPECT_TRUE(agreed->starts_with("%PDF-"));
    program->app().platform().window_factory->destroy_window("export-count");
    expect_nothing_left();
}

// The answers file named by QUILLMERE_TEST_DIALOGS in main. Each appended line answers one file
// panel, so a line must be added before each command that opens one.
std::string dialog_answers()
{
    return *home / "dialogs";
}

void answer_next_panel(std::string const& line)
{
    std::ofstream(dialog_answers(), std::ios::app) << line << '\n';
}

// Relative path → bytes ("link" for a link, "folder" for a folder).
std::map<std::string, std::string> tree_of(std::string const& top, bool skip_own_folder)
{
    std::map<std::string, std::string> found;
    for (auto it = std::filesystem::recursive_directory_iterator(top); it != std::filesystem::recursive_directory_iterator(); ++it) {
        auto relative = it->path().lexically_relative(top).string();
        if (skip_own_folder && relative == ".quillmere") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            found[relative] = "link";
        else if (it->is_regular_file())
            found[relative] = qm::test::read_file(it->path());
        else
            found[relative] = "folder";
    }
    return found;
}

TEST_F(Export, TheLibraryIsCopiedIntoADatedFolderChosenInThePanel)
{
    auto out = *home / "library-out";
    std::filesystem::create_directories(out);
    // A hidden note, a .DS_Store and a link are added to the library. The expected tree keeps the
    // first two and drops only the link.
    qm::test::write_file(notes_folder() + "/Travel/.hidden.md", "hidden\n");
    qm::test::write_file(notes_folder() + "/.DS_Store", "finder");
    std::filesystem::create_symlink(notes_folder() + "/Travel/.hidden.md", notes_folder() + "/link.md");
    // The same folder is chosen twice, so the second copy must go into the dated name with " 2"
    // added.
    answer_next_panel(out);
    EXPECT_EQ(invoke(main_view(), "export_all", "{ args: {} }"), (Json { { "ok", { { "exported", true } } } }));
    answer_next_panel(out);
    EXPECT_EQ(invoke(main_view(), "export_all", "{ args: {} }"), (Json { { "ok", { { "exported", true } } } }));

    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    // The name carries today's local date as YYYY-MM-DD.
    auto name = fmt::format("Quillmere Export {:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // Nothing writes to the library meanwhile but the application's own fresh note, made before the first copy.
    auto library = tree_of(notes_folder(), true);
    library.erase("link.md");
    EXPECT_EQ(tree_of(out + "/" + name, false), library);
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/" + name + "/Travel/assets/map.png"));
    // The application's own .quillmere folder is never copied.
    EXPECT_FALSE(std::filesystem::exists(out + "/" + name + "/.quillmere"));
    EXPECT_EQ(tree_of(out + "/" + name + " 2", false), library);
    // The link is removed so later trees of the library do not contain it.
    std::filesystem::remove(notes_folder() + "/link.md");
}

TEST_F(Export, OnlyWhatAnExportWroteIsShownInTheFileManager)
{
    qm::test::FileManagerStandIn file_manager;
    ASSERT_TRUE(file_manager.owned());

    auto out = *home / "reveal-out";
    std::filesystem::create_directories(out);
    // The panel is answered without an extension, and the destination comes back as Trip.pdf.
    answer_next_panel(out + "/Trip");
    auto dest = invoke(main_view(), "export_destination", "{ args: { kind: 'pdf', name: 'Trip' } }");
    ASSERT_EQ(dest, (Json { { "ok", { { "dest", out + "/Trip.pdf" } } } }));
    auto html = export_html("pdf", trip_note(2), "Travel");
    auto written = invoke(main_view(), "export_pdf", "{ args: { html: " + Json(html).dump() + ", dest: " + Json(out + "/Trip.pdf").dump() + " } }");
    // `place` is the name of the folder the file was written to.
    ASSERT_EQ(written, (Json { { "ok", { { "file", out + "/Trip.pdf" }, { "place", "reveal-out" } } } }));
    EXPECT_THAT(run("qpdf --check '" + out + "/Trip.pdf'"), ::testing::HasSubstr("No syntax or stream encoding errors"));

    // A library file the export did not write is refused with not_found, while the written PDF is
    // shown.
    auto note = invoke(main_view(), "export_reveal", "{ args: { path: " + Json(notes_folder() + "/Travel/assets/map.png").dump() + " } }");
    EXPECT_EQ(note, (Json { { "err", { { "code", "not_found" }, { "message", "not a file this export wrote" } } } }));
    EXPECT_EQ(invoke(main_view(), "export_reveal", "{ args: { path: " + Json(out + "/Trip.pdf").dump() + " } }"), (Json { { "ok", nullptr } }));
    ASSERT_TRUE(run_until([&] { return !file_manager.shown().empty(); }));
    g_autofree gchar* uri = g_filename_to_uri(std::filesystem::canonical(out + "/Trip.pdf").c_str(), nullptr, nullptr);
    EXPECT_EQ(file_manager.shown(), std::vector<std::string> { uri });
}

}
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qm::app::test::home = new qm::test::TempDir;
    auto const& home = qm::app::test::home->path();
    qm::test::use_home(home);
    // The jobs' private folders land here, where the test can see them go.
    qm::app::test::temp_root = home + "/tmp";
    ::setenv("TMPDIR", qm::app::test::temp_root.c_str(), 1);
    std::filesystem::create_directories(qm::app::test::temp_root);
    // The file panels answer from a file the tests add to.
    qm::test::write_file(home + "/dialogs", "");
    ::setenv("QUILLMERE_TEST_DIALOGS", (home + "/dialogs").c_str(), 1);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("display tests: no display; run them through tools/with-display.sh\n", stderr);
        return 1;
    }
    int status = RUN_ALL_TESTS();
    // Setting QM_KEEP_HOME keeps the temporary home on disk after the run.
    if (!std::getenv("QM_KEEP_HOME"))
        delete qm::app::test::home;
    std::fflush(stderr);
    ::_exit(status);
}
