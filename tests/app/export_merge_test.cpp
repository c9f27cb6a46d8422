// Joining the page PDFs and repairing their text mapping, on small PDFs made
// here with qpdf.

#include <filesystem>
#include <random>
#include <set>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "app/export/merge.hpp"
#include "support/fixtures.hpp"

namespace qm::app::test {
namespace {

// Writes to memory with a deterministic ID and compressed streams, so equal documents give equal
// bytes; NothingToRepairGivesTheSameBytes compares bytes directly.
std::string written(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.setStreamDataMode(qpdf_s_compress);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return { reinterpret_cast<char const*>(buffer->getBuffer()), buffer->getSize() };
}

// Pages whose content names them ("page 1", …), each with a font whose
// text mapping is `cmap` (none when empty) and whose embedded file is `face`
// (none when empty).
std::string pdf_of(std::vector<std::string> const& names, std::string const& cmap = "", std::string const& face = "")
{
    // Each page gets its own font object, with its own mapping and face streams, so any sharing
    // seen after a merge comes from the merge itself.
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (auto const& name : names) {
        auto font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type3 >>");
        if (!cmap.empty())
            font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, cmap));
        if (!face.empty()) {
            auto descriptor = QPDFObjectHandle::parse("<< /Type /FontDescriptor /FontName /Face >>");
            descriptor.replaceKey("/FontFile3", QPDFObjectHandle::newStream(&pdf, face));
            font.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
        }
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        auto fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", pdf.makeIndirectObject(font));
        auto resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        page.replaceKey("/Resources", resources);
        // The content is a single PDF comment, so the page draws nothing but read_pdf can still
        // tell which page it is.
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "% " + name + "\n"));
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    return written(pdf);
}

struct Read {
    std::vector<std::string> contents;
    std::vector<std::string> cmaps;
};

// Streams are decoded at the generalized level, so compressed contents read back as plain text. A
// mapping is collected only when F1 has a ToUnicode stream, so cmaps can be shorter than contents.
Read read_pdf(std::string const& bytes)
{
    QPDF pdf;
    pdf.processMemoryFile("read", bytes.data(), bytes.size());
    Read read;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto contents = page.getObjectHandle().getKey("/Contents").getStreamData(qpdf_dl_generalized);
        read.contents.emplace_back(reinterpret_cast<char const*>(contents->getBuffer()), contents->getSize());
        auto font = page.getObjectHandle().getKey("/Resources").getKey("/Font").getKey("/F1");
        if (auto map = font.getKey("/ToUnicode"); map.isStream()) {
            auto data = map.getStreamData(qpdf_dl_generalized);
            read.cmaps.emplace_back(reinterpret_cast<char const*>(data->getBuffer()), data->getSize());
        }
    }
    return read;
}

// Of its two entries, <01> <2F00> is the one k_map rewrites, to <4e00>; <02> <0041> must come
// through unchanged.
std::string const k_cmap = "/CIDInit /ProcSet findresource begin\nbegincmap\n"
                           "2 beginbfchar\n<01> <2F00>\n<02> <0041>\nendbfchar\nendcmap\n";

RadicalMap const k_map { { 0x2f00, 0x4e00 } };

TEST(ExportMerge, FirstPageOfEachBufferInOrder)
{
    // Only the first page of each buffer is taken, so "extra" in the second buffer is dropped.
    auto merged = merge_pdf_pages({ pdf_of({ "page 1" }), pdf_of({ "page 2", "extra" }), pdf_of({ "page 3" }) });
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(read_pdf(*merged).contents, (std::vector<std::string> { "% page 1\n", "% page 2\n", "% page 3\n" }));
}

// Every page PDF of a print carries the print's whole faces: the joined file
// holds each once, and still one page per buffer, equal pages included.
TEST(ExportMerge, FacesEveryPageCarriesAreKeptOnce)
{
    // 200000 random bytes barely compress, so the face dominates the file size. A fixed seed keeps
    // every run the same.
    std::string face;
    std::mt19937 random(20261213);
    for (int i = 0; i < 200000; ++i)
        face += static_cast<char>(random());
    auto page = pdf_of({ "page 1" }, k_cmap, face);
    auto merged = merge_pdf_pages({ page, pdf_of({ "page 2" }, k_cmap, face), page });
    ASSERT_TRUE(merged) << merged.error();
    // Three copies of the face would take at least three times its size; staying under one and a
    // half times means it is stored once.
    EXPECT_LT(merged->size(), face.size() * 3 / 2);

    QPDF pdf;
    pdf.processMemoryFile("merged", merged->data(), merged->size());
    std::set<QPDFObjGen> pages, fonts;
    for (auto& each : QPDFPageDocumentHelper(pdf).getAllPages()) {
        pages.insert(each.getObjectHandle().getObjGen());
        fonts.insert(each.getObjectHandle().getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen());
    }
    EXPECT_EQ(pages.size(), 3u);
    // All three pages end up sharing one font object, even the two that came from the same buffer.
    EXPECT_EQ(fonts.size(), 1u);
    EXPECT_EQ(read_pdf(*merged).contents, (std::vector<std::string> { "% page 1\n", "% page 2\n", "% page 1\n" }));

    // The repair then reads the one shared mapping, and every page shows it.
    auto fixed = fix_to_unicode(*merged, k_map);
    ASSERT_TRUE(fixed) << fixed.error();
    auto read = read_pdf(*fixed);
    ASSERT_EQ(read.cmaps.size(), 3u);
    for (auto const& cmap : read.cmaps)
        EXPECT_THAT(cmap, ::testing::HasSubstr("<01> <4e00>"));
}

TEST(ExportMerge, UnreadableOrEmptyPagesStopTheMerge)
{
    // Errors name the failing buffer by its 1-based position; a buffer with zero pages counts as
    // "empty".
    EXPECT_EQ(merge_pdf_pages({ pdf_of({ "page 1" }), "page 2" }).error(), "page 2: PDFKit could not read it");
    EXPECT_EQ(merge_pdf_pages({ pdf_of({}) }).error(), "page 1: empty");
}

TEST(ExportMerge, TextMappingRepairedAndEverythingElseKept)
{
    auto merged = merge_pdf_pages({ pdf_of({ "page 1" }, k_cmap), pdf_of({ "page 2" }) });
    ASSERT_TRUE(merged);
    auto fixed = fix_to_unicode(*merged, k_map);
    ASSERT_TRUE(fixed) << fixed.error();
    auto read = read_pdf(*fixed);
    EXPECT_EQ(read.contents, (std::vector<std::string> { "% page 1\n", "% page 2\n" }));
    ASSERT_EQ(read.cmaps.size(), 1u);
    // The exact bytes are pinned: only the <01> target changes, <02> stays, and the rewrite adds a
    // blank line before endcmap.
    EXPECT_EQ(read.cmaps[0], "/CIDInit /ProcSet findresource begin\nbegincmap\n2 beginbfchar\n<01> <4e00>\n<02> <0041>\nendbfchar\n\nendcmap\n");
}

TEST(ExportMerge, NothingToRepairGivesTheSameBytes)
{
    // None of these three needs a change: one has no mapping, one maps only to 0041 and 0042, and
    // one has no entries. Each must come back byte for byte.
    for (auto const& pdf : { pdf_of({ "page 1" }), pdf_of({ "page 1" }, "2 beginbfchar <01> <0041> <02> <0042> endbfchar"),
             pdf_of({ "page 1" }, "begincmap") }) {
        auto fixed = fix_to_unicode(pdf, k_map);
        ASSERT_TRUE(fixed);
        EXPECT_EQ(*fixed, pdf);
    }
    EXPECT_THAT(fix_to_unicode("not a pdf", k_map).error(), ::testing::StartsWith("the PDF could not be read for the text fix: "));
}

TEST(ExportMerge, ReferenceFaceMapsRadicalsToIdeographs)
{
    auto const& map = radical_map();
    // An empty map is taken to mean the font is absent, and the test is skipped rather than
    // failed.
    if (map.empty())
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    EXPECT_EQ(map.at(0x2f00), 0x4e00u); // ⼀ 一
    EXPECT_EQ(map.at(0x2f08), 0x4ebau); // ⼈ 人
    EXPECT_EQ(map.at(0x2ed3), 0x957fu); // ⻓ 长
    // Every key lies in the radical ranges 0x2E80–0x2FDF, and every value lies in the CJK Unified
    // Ideographs block 0x4E00–0x9FFF.
    for (auto const& [radical, ideograph] : map) {
        EXPECT_TRUE(radical >= 0x2e80 && radical <= 0x2fdf);
        EXPECT_TRUE(ideograph >= 0x4e00 && ideograph <= 0x9fff);
    }
}

TEST(ExportMerge, WrittenWholeOrNotAtAll)
{
    qm::test::TempDir dir;
    auto dest = dir / "Trip.pdf";
    qm::test::write_file(dest, "old bytes");
    struct ::stat before {};
    ASSERT_EQ(::stat(dest.c_str(), &before), 0);

    // The second page cannot be read, so the merge fails before anything is written and the old
    // bytes stay.
    auto failed = merge_page_pdfs(fs::system_fs(), { pdf_of({ "page 1" }), "garbage" }, dest);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "io");
    EXPECT_EQ(failed.error().message, "page 2: PDFKit could not read it");
    EXPECT_EQ(qm::test::read_file(dest), "old bytes");

    auto done = merge_page_pdfs(fs::system_fs(), { pdf_of({ "page 1" }, k_cmap) }, dest);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(read_pdf(qm::test::read_file(dest)).contents, (std::vector<std::string> { "% page 1\n" }));
    // After the write succeeds, the folder holds only Trip.pdf, with no working files left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ExportMerge, ReadOnlyFolderKeepsItsFile)
{
    // Permission bits do not stop root, so the failure this test expects could not happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    qm::test::TempDir dir;
    auto folder = dir / "locked";
    std::filesystem::create_directories(folder);
    qm::test::write_file(folder + "/Trip.pdf", "old bytes");
    ::chmod(folder.c_str(), 0555);
    auto failed = merge_page_pdfs(fs::system_fs(), { pdf_of({ "page 1" }) }, folder + "/Trip.pdf");
    ::chmod(folder.c_str(), 0755);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "io");
    // On Linux, error 13 is EACCES, the permission refusal.
    EXPECT_THAT(failed.error().message, ::testing::HasSubstr("(os error 13)"));
    EXPECT_EQ(qm::test::read_file(folder + "/Trip.pdf"), "old bytes");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

}
}
