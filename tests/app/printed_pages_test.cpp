// The printer's PDF, cut into pages and scaled back to one point per CSS pixel.

#include <gmock/gmock.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "app/export/printed_pages.hpp"

namespace qm::app {
namespace {

// A print as the printer writes it: a link on each page, and the paper of 476 x
// 673.6 points asked for rounded up to whole points.
std::string printed_pdf(int pages)
{
    // Each page is built from scratch: its own content stream, one link annotation and the page
    // dictionary, all made indirect in the same QPDF.
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    for (int i = 1; i <= pages; ++i) {
        // Each page's text names its number, so the check on the middle stream shows every output
        // page kept its own content, in order.
        auto content = QPDFObjectHandle::newStream(&pdf, "BT /F1 12 Tf 44.8 600 Td (page " + std::to_string(i) + ") Tj ET");
        auto link = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [44.8 590 100 610] >>"));
        // 476 × 1.25 = 595, the A4 width asked for below; 674 × 1.25 = 842.5, half a point over
        // the A4 height, which is why the top edge lands at 842.5.
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 476 674] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"));
        page.replaceKey("/Contents", content);
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({ link }));
        // Passing false appends the page, so the pages stay in the order of i.
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf);
    // The PDF is written to memory and copied out as the bytes split_printed_pages reads.
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<char const*>(buffer->getBuffer()), buffer->getSize());
}

TEST(PrintedPages, EachPageBecomesOneScaledPdf)
{
    // A scale of 1.25 and an A4 target of 595 by 842 points.
    auto pages = split_printed_pages(printed_pdf(3), 1.25, 595, 842);
    ASSERT_TRUE(pages) << pages.error();
    ASSERT_EQ(pages->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        QPDF one;
        one.processMemoryFile("page", (*pages)[i].data(), (*pages)[i].size());
        auto all = QPDFPageDocumentHelper(one).getAllPages();
        ASSERT_EQ(all.size(), 1u);
        // The top edge stays where the print put it; the page is A4 from there.
        auto box = all[0].getMediaBox().getArrayAsRectangle();
        EXPECT_DOUBLE_EQ(box.llx, 0);
        EXPECT_DOUBLE_EQ(box.urx, 595);
        EXPECT_DOUBLE_EQ(box.ury, 842.5);
        // A height of 842 below a top of 842.5 puts the bottom edge at 0.5.
        EXPECT_DOUBLE_EQ(box.ury - box.lly, 842);
        auto link = all[0].getAnnotations().at(0).getObjectHandle().getKey("/Rect").getArrayAsRectangle();
        // The link's rectangle is scaled too: 44.8 × 1.25 = 56 and 610 × 1.25 = 762.5.
        EXPECT_DOUBLE_EQ(link.llx, 56);
        EXPECT_DOUBLE_EQ(link.ury, 762.5);
        auto streams = all[0].getPageContents();
        // The page's own stream is kept untouched between a prefix that saves the graphics state
        // and scales, and a suffix that restores it.
        ASSERT_EQ(streams.size(), 3u);
        auto data = [](QPDFObjectHandle stream) {
            auto buffer = stream.getStreamData();
            return std::string(reinterpret_cast<char const*>(buffer->getBuffer()), buffer->getSize());
        };
        EXPECT_EQ(data(streams[0]), "q 1.25 0 0 1.25 0 0 cm\n");
        EXPECT_EQ(data(streams[1]), "BT /F1 12 Tf 44.8 600 Td (page " + std::to_string(i + 1) + ") Tj ET");
        EXPECT_EQ(data(streams[2]), "\nQ\n");
    }
}

TEST(PrintedPages, UnreadablePrintFailsWithText)
{
    auto pages = split_printed_pages("not a pdf at all", 1.25, 595, 842);
    ASSERT_FALSE(pages);
    // Only the prefix is fixed; the rest of the message comes from the PDF reader.
    EXPECT_THAT(pages.error(), ::testing::StartsWith("the printed PDF cannot be read: "));
}

}
}
