// The export page's two commands through the command handler, with a job
// running on the fake desktop.

#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "app/export/job.hpp"
#include "app/export/library_export.hpp"
#include "app/export/state.hpp"
#include "host_fixture.hpp"

namespace qm::app::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Adds to the host fixture a way for the test thread to drive the fake desktop's main loop while
// another thread, or a task, waits on work posted to it.
class ExportCommands : public HostFixture {
protected:
    // Runs pending main-loop work until `done` holds and returns true, or returns false once
    // twenty seconds have passed, so callers can assert on it.
    bool pump_until(std::function<bool()> const& done)
    {
        auto limit = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            // A pass that ran nothing means the awaited change has to come from another thread, so
            // the loop yields a millisecond instead of spinning.
            if (fake.main.run_pending() == 0)
                std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

// The test thread plays both the main loop and the export page, answering the job's calls by hand.
TEST_F(ExportCommands, PageOfTheRunningJobGetsItAndReportsToIt)
{
    make_app();

    // Before any job, and from a window that is not the job's.
    EXPECT_EQ(call("export_job", std::string(R"({"args":{}})"), "export-1").value, Json("no export job for this window"));

    std::optional<Result<ExportPages>> result;
    // The job blocks until its page reports, so it runs on a thread of its own while this thread
    // pumps the loop.
    std::thread job([&] { result = run_export_job(*app, ExportMode::Pdf, "<p>note</p>", ""); });
    // The first job's window is labelled "export-1"; its appearance means the job is waiting for
    // its page.
    ASSERT_TRUE(pump_until([&] { return fake.windows.windows.contains("export-1"); }));

    // Only the job's own window gets the job, with id 1 and the given HTML. The main window is
    // refused, a payload without `args` fails with a message naming it, and a report from the main
    // window is refused as well.
    auto served = call("export_job", std::string(R"({"args":{}})"), "export-1");
    ASSERT_TRUE(served.ok) << served.value;
    EXPECT_EQ(served.value["id"], 1);
    EXPECT_EQ(served.value["html"], "<p>note</p>");
    EXPECT_EQ(call("export_job", std::string(R"({"args":{}})"), "main").value, Json("no export job for this window"));
    auto without_args = call("export_job", std::string("{}"), "export-1");
    EXPECT_FALSE(without_args.ok);
    EXPECT_THAT(without_args.value.get<std::string>(), ::testing::HasSubstr("`args`"));
    EXPECT_EQ(call("export_report", std::string(R"({"args":{"ok":true,"pages":2}})"), "main").value,
        Json("no export job for this window"));

    // A report from the job's window with the matching id ends the page's part of the job and is
    // answered with null.
    auto reported = call("export_report", std::string(R"({"args":{"id":1,"ok":true,"pages":2,"height":0}})"), "export-1");
    EXPECT_TRUE(reported.ok);
    EXPECT_EQ(reported.value, Json(nullptr));

    // The result is set on the job thread, so the loop is pumped until it appears and the thread
    // is then joined.
    ASSERT_TRUE(pump_until([&] { return result.has_value(); }));
    job.join();
    ASSERT_TRUE(*result) << (*result).error().message;
    // The job gathers one entry per reported page, two here.
    EXPECT_EQ((*result)->pages, (std::vector<std::string> { "page 1", "page 2" }));
    // One more pass delivers progress events still queued on the loop before they are checked.
    fake.main.run_pending();
    std::vector<Json> progress;
    // Progress goes to the main window: one event before any page (0 of 2), then one after each
    // page.
    for (auto const& event : fake.views.events_named("export-progress")) {
        EXPECT_EQ(event.target, EventTarget::to("main"));
        progress.push_back(event.payload);
    }
    EXPECT_EQ(progress, (std::vector<Json> { { { "done", 0 }, { "total", 2 } }, { { "done", 1 }, { "total", 2 } },
                            { { "done", 2 }, { "total", 2 } } }));
    // Once the job is over, its window is closed and the job forgotten, so its label is refused
    // again.
    EXPECT_FALSE(fake.windows.windows.contains("export-1"));
    EXPECT_EQ(call("export_job", std::string(R"({"args":{}})"), "export-1").value, Json("no export job for this window"));
}

}
}

namespace qm::app::test {
namespace {

// One page PDF whose content names it.
std::string page_pdf(size_t n)
{
    // Builds an A4-sized single page whose content stream holds only a PDF comment naming `n`,
    // then writes the document to memory.
    QPDF pdf;
    pdf.emptyPDF();
    auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << >> >>");
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, fmt::format("% page {}\n", n)));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // The buffer is copied with its exact size, so zero bytes in the PDF survive.
    return { reinterpret_cast<char const*>(buffer->getBuffer()), buffer->getSize() };
}

// Every test in this fixture starts with an app and an empty output folder `out` under the
// fixture's directory.
class ExportFlow : public ExportCommands {
protected:
    void SetUp() override
    {
        make_app();
        out = dir / "out";
        std::filesystem::create_directories(out);
    }

    // Sends the call and turns the main loop until it is answered.
    Reply answered(std::string name, Json args)
    {
        // Answers are looked up by the id `send` returns. Tasks are waited for after the answer,
        // so files are settled before the test reads them, and an empty Reply comes back when
        // nothing answered, so the test is not stopped by `front()`.
        auto id = send(std::move(name), Json { { "args", std::move(args) } }.dump());
        EXPECT_TRUE(pump_until([&] { return !replies.answers_of(id).empty(); }));
        app->wait_for_tasks();
        auto answers = replies.answers_of(id);
        return answers.empty() ? Reply {} : answers.front();
    }

    // A command answered inside the handler, while a task may still run.
    Reply at_once(std::string name, std::string payload, std::string label)
    {
        // No pumping here: `export_report` must already have its single answer when `send`
        // returns.
        auto answers = replies.answers_of(send(std::move(name), std::move(payload), std::move(label)));
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Reply {} : answers.front();
    }

    // The destination the panel hands out for `answer`.
    std::string destination(std::string const& kind, std::string const& answer)
    {
        // The fake panel's answer is queued before the call that shows it. A null `dest` from a
        // cancelled panel becomes "".
        fake.dialogs.push(answer);
        auto reply = answered("export_destination", { { "kind", kind }, { "name", "Trip" } });
        EXPECT_TRUE(reply.ok) << reply.value;
        return reply.value["dest"].is_string() ? reply.value["dest"].get<std::string>() : "";
    }

    // Runs a PDF export, playing the export page: it reports `pages` pages.
    Reply export_pdf(std::string const& dest, int pages = 2)
    {
        fake.page_snapshots.answer = page_pdf;
        // The label is predicted from the job counter, so with the counter at 0 the job's window
        // is "export-1".
        auto label = fmt::format("export-{}", app->state().get<Exports>()->job_counter.load() + 1);
        auto id = send("export_pdf", Json { { "args", { { "html", "<p>Trip</p>" }, { "dest", dest } } } }.dump());
        // When the call is answered before any window appears, for instance a refused destination,
        // no report is sent.
        if (pump_until([&] { return fake.windows.windows.contains(label) || !replies.answers_of(id).empty(); })
            && replies.answers_of(id).empty()) {
            // `substr(7)` drops "export-", so "export-1" reports id 1.
            auto report = Json { { "args", { { "id", std::stoi(label.substr(7)) }, { "ok", true }, { "pages", pages }, { "height", 0 } } } };
            EXPECT_TRUE(at_once("export_report", report.dump(), label).ok);
        }
        EXPECT_TRUE(pump_until([&] { return !replies.answers_of(id).empty(); }));
        app->wait_for_tasks();
        auto answers = replies.answers_of(id);
        return answers.empty() ? Reply {} : answers.front();
    }

    // Settings are read from the fixture's directory.
    Json settings() { return Json::parse(qm::test::read_file(dir / "settings.json")); }

    std::string out;
};

TEST_F(ExportFlow, DestinationFromThePanelCompletedAndRemembered)
{
    // With no folder remembered, the first panel starts in the desktop's Downloads folder.
    fake.user_folders.desktop_folder = dir / "no such Desktop";
    // Only the Downloads folder exists, so the panel starts there.
    fake.user_folders.downloads_folder = dir / "Downloads";
    std::filesystem::create_directories(dir / "Downloads");
    // An answer without an extension is completed to ".pdf", and its folder is remembered as
    // `exportFolder`.
    EXPECT_EQ(destination("pdf", out + "/Report"), out + "/Report.pdf");
    EXPECT_EQ(settings()["exportFolder"], out);
    auto requests = fake.dialogs.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A request is tab-separated: action, proposed name, start folder and a filter matching the
    // extension in any case.
    EXPECT_EQ(requests[0], fmt::format("save\tTrip.pdf\t{}\t*.[pP][dD][fF]", dir / "Downloads"));

    // The next panel starts in the remembered folder; cards keep the name as chosen.
    EXPECT_EQ(destination("cards", out + "/Trip.png"), out + "/Trip.png");
    // For cards the proposal has no extension, the filter is empty and the request carries
    // "keeps". The answer comes back unchanged, and for "long" an upper-case ".PNG" is kept as
    // well.
    EXPECT_EQ(fake.dialogs.requests()[1], fmt::format("save\tTrip\t{}\t\tkeeps", out));
    EXPECT_EQ(destination("long", out + "/Trip.PNG"), out + "/Trip.PNG");
}

// Cards after a PDF of the same note: the proposal is a folder name the panel
// cannot complete to the PDF, the panel does not offer to replace what cards
// never replace, and an answer naming the PDF comes back as chosen.
TEST_F(ExportFlow, CardsAfterAPdfAreProposedANameNoFileBegins)
{
    // The destination alone writes nothing; the PDF is written by hand so the cards proposal meets
    // an existing file.
    EXPECT_EQ(destination("pdf", out + "/Trip"), out + "/Trip.pdf");
    qm::test::write_file(out + "/Trip.pdf", "the PDF");
    EXPECT_EQ(destination("cards", out + "/Trip.pdf"), out + "/Trip.pdf");
    // With Trip.pdf present, the cards proposal becomes "Trip 2".
    EXPECT_EQ(fake.dialogs.requests().back(), fmt::format("save\tTrip 2\t{}\t\tkeeps", out));
    // A "long" answer without an extension is completed to ".png", with a PNG filter.
    EXPECT_EQ(destination("long", out + "/Trip"), out + "/Trip.png");
    EXPECT_EQ(fake.dialogs.requests().back(), fmt::format("save\tTrip.png\t{}\t*.[pP][nN][gG]", out));
    // None of the destinations wrote to the existing PDF.
    EXPECT_EQ(qm::test::read_file(out + "/Trip.pdf"), "the PDF");
}

TEST_F(ExportFlow, CancelledOrUnansweredPanelChangesNothing)
{
    // The fake panel takes both a cancel and no answer at all, and each gives a null `dest` rather
    // than an error.
    for (auto const& answer : { "cancel", "none" }) {
        fake.dialogs.push(answer);
        auto reply = answered("export_destination", { { "kind", "pdf" }, { "name", "Trip" } });
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.value, (Json { { "dest", nullptr } }));
    }
    EXPECT_TRUE(app->state().get<Exports>()->destinations.empty());
    // The settings file may be absent; either way no folder is remembered.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json") && settings()["exportFolder"].is_string());
}

TEST_F(ExportFlow, CompletedNameThatExistsIsAskedAboutAgain)
{
    // "Report" completes to Report.pdf, which exists, so the panel is shown again proposing that
    // full name. Cancelling there gives null and keeps the file.
    qm::test::write_file(out + "/Report.pdf", "kept");
    fake.dialogs.push(out + "/Report");
    fake.dialogs.push("cancel");
    auto reply = answered("export_destination", { { "kind", "pdf" }, { "name", "Trip" } });
    EXPECT_EQ(reply.value, (Json { { "dest", nullptr } }));
    auto requests = fake.dialogs.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], fmt::format("save\tReport.pdf\t{}\t*.[pP][dD][fF]", out));
    EXPECT_EQ(qm::test::read_file(out + "/Report.pdf"), "kept");

    // Confirmed on the second showing: the panel asked before replacing.
    fake.dialogs.push(out + "/Report");
    // Answering the second showing with the completed name counts as confirmed.
    fake.dialogs.push(out + "/Report.pdf");
    reply = answered("export_destination", { { "kind", "pdf" }, { "name", "Trip" } });
    EXPECT_EQ(reply.value["dest"], out + "/Report.pdf");
}

// Each malformed call answers `invalid_args` with its command's usage. Kinds and modes are matched
// exactly, so "PDF" and "Cards" are refused.
TEST_F(ExportFlow, BadArgumentsAnswerTheUsage)
{
    struct Case {
        std::string command;
        Json args;
        std::string usage;
    };
    for (auto const& c : std::vector<Case> {
             { "export_destination", { { "kind", "PDF" }, { "name", "Trip" } }, "exportDestination takes { kind: 'pdf' | 'cards' | 'long', name }" },
             { "export_destination", { { "kind", "pdf" } }, "exportDestination takes { kind: 'pdf' | 'cards' | 'long', name }" },
             { "export_pdf", { { "html", "<p/>" } }, "exportPdf takes { html, dest }" },
             { "export_pdf", { { "html", 1 }, { "dest", "/x.pdf" } }, "exportPdf takes { html, dest }" },
             { "export_png", { { "html", "<p/>" }, { "dest", "/x" }, { "mode", "Cards" } }, "exportPng takes { html, mode: 'cards' | 'long', dest, watermark? }" },
             { "export_reveal", { { "path", 42 } }, "exportReveal takes { path }" },
             { "export_reveal", Json::object(), "exportReveal takes { path }" },
         }) {
        auto reply = answered(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(reply.value, (Json { { "code", "invalid_args" }, { "message", c.usage } })) << c.command << c.args;
    }
    // No malformed call opened the panel.
    EXPECT_TRUE(fake.dialogs.requests().empty());
}

TEST_F(ExportFlow, PdfWrittenOnceRevealedAndItsDestinationUsedUp)
{
    // `mode` "Cards" is refused, and the destination stays usable for the PDF.
    auto dest = destination("pdf", out + "/Trip");
    // A malformed call does not use the destination up.
    EXPECT_FALSE(answered("export_png", { { "html", "<p/>" }, { "dest", dest }, { "mode", "Cards" } }).ok);

    auto reply = export_pdf(dest);
    ASSERT_TRUE(reply.ok) << reply.value;
    // The reply names the written file and the place "out".
    EXPECT_EQ(reply.value, (Json { { "file", dest }, { "place", "out" } }));
    QPDF written;
    written.processFile(dest.c_str());
    EXPECT_EQ(QPDFPageDocumentHelper(written).getAllPages().size(), 2u);
    // Only the PDF is left in the folder, with nothing temporary beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);

    // A destination serves one export; a second export to it is refused.
    auto again = export_pdf(dest);
    EXPECT_EQ(again.value, (Json { { "code", "invalid_args" }, { "message", "the destination must come from the save panel (exportDestination)" } }));

    // A path with a doubled slash still matches the written file, and the revealer is handed the
    // destination as stored.
    EXPECT_TRUE(answered("export_reveal", { { "path", out + "//Trip.pdf" } }).ok);
    EXPECT_EQ(fake.revealer.revealed, (std::vector<std::string> { dest }));
    // The workspace root and a name differing only in case are not files this export wrote, and
    // neither reaches the revealer.
    auto note = answered("export_reveal", { { "path", workspace_root() } });
    EXPECT_EQ(note.value, (Json { { "code", "not_found" }, { "message", "not a file this export wrote" } }));
    EXPECT_EQ(answered("export_reveal", { { "path", out + "/trip.pdf" } }).value["code"], "not_found");
    EXPECT_EQ(fake.revealer.revealed.size(), 1u);

    // Once the file is gone, revealing it reports the operating system's error as `io`.
    std::filesystem::remove(dest);
    auto gone = answered("export_reveal", { { "path", dest } });
    EXPECT_EQ(gone.value["code"], "io");
    EXPECT_THAT(gone.value["message"].get<std::string>(), ::testing::HasSubstr("(os error 2)"));
}

TEST_F(ExportFlow, FailedMergeLeavesTheOldFileAndRevealsNothing)
{
    qm::test::write_file(out + "/Trip.pdf", "old bytes");
    auto dest = destination("pdf", out + "/Trip.pdf");
    // Page 2's snapshot is not a PDF, so merging fails on that page.
    fake.page_snapshots.answer = [](size_t n) { return n == 2 ? std::string("not a pdf") : page_pdf(n); };
    auto id = send("export_pdf", Json { { "args", { { "html", "<p/>" }, { "dest", dest } } } }.dump());
    ASSERT_TRUE(pump_until([&] { return fake.windows.windows.contains("export-1"); }));
    EXPECT_TRUE(at_once("export_report", R"({"args":{"id":1,"ok":true,"pages":2,"height":0}})", "export-1").ok);
    ASSERT_TRUE(pump_until([&] { return !replies.answers_of(id).empty(); }));
    app->wait_for_tasks();
    EXPECT_EQ(replies.answers_of(id).front().value, (Json { { "code", "io" }, { "message", "page 2: PDFKit could not read it" } }));
    // The file that was there keeps its bytes, no temporary is left, and the failed destination
    // cannot be revealed.
    EXPECT_EQ(qm::test::read_file(out + "/Trip.pdf"), "old bytes");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
    EXPECT_EQ(answered("export_reveal", { { "path", dest } }).value["code"], "not_found");
}

TEST_F(ExportFlow, LibraryExportThroughThePanel)
{
    // A note in the workspace gives the library export something to copy.
    qm::test::write_file(workspace_root() + "/Note.md", "# Note\n");
    fake.dialogs.push("cancel");
    // A cancelled panel answers `exported: false` and writes nothing.
    EXPECT_EQ(answered("export_all", Json::object()).value, (Json { { "exported", false } }));
    EXPECT_TRUE(std::filesystem::is_empty(out));

    fake.dialogs.push(out);
    EXPECT_EQ(answered("export_all", Json::object()).value, (Json { { "exported", true } }));
    fake.dialogs.push(out);
    EXPECT_EQ(answered("export_all", Json::object()).value, (Json { { "exported", true } }));
    // Each export makes a folder named from `export_date` of now. A second export the same day
    // gets the suffix " 2".
    auto date = export_date(::time(nullptr));
    auto first = out + "/Quillmere Export " + date;
    EXPECT_EQ(qm::test::read_file(first + "/Note.md"), "# Note\n");
    EXPECT_TRUE(std::filesystem::exists(first + " 2/Note.md"));

    fake.dialogs.push(workspace_root());
    // Choosing the workspace root itself is refused as `invalid_path`.
    EXPECT_EQ(answered("export_all", Json::object()).value["code"], "invalid_path");
    // The folder chosen here is not remembered as the export folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json") && settings()["exportFolder"].is_string());
}

}
}
