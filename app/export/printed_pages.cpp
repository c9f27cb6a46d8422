/*
 * Splits a printed PDF into one-page PDFs with qpdf. Each page is copied into a new empty document
 * after inherited attributes are pushed down to it, then scale_page multiplies its content, paper
 * and annotation rectangles by `scale` and sets the paper to the requested size, keeping its top
 * edge. Each result is written to memory; any exception qpdf throws becomes one error string.
 */
#include "app/export/printed_pages.hpp"

#include <exception>

#include <fmt/format.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace qm::app {

namespace {

QPDFObjectHandle scaled_rectangle(QPDFObjectHandle box, double scale)
{
    // All four corners are multiplied: with scale 0.8, [0 0 675 900] becomes [0 0 540 720].
    auto rect = box.getArrayAsRectangle();
    return QPDFObjectHandle::newFromRectangle(
        { rect.llx * scale, rect.lly * scale, rect.urx * scale, rect.ury * scale });
}

void scale_page(QPDF& pdf, QPDFPageObjectHelper& page, double scale, double width, double height)
{
    auto matrix = fmt::format("q {0} 0 0 {0} 0 0 cm\n", scale);
    // The content is wrapped in q … Q with the scaling matrix in front, so only the original
    // drawing is scaled and the graphics state is restored after it.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, matrix), true);
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n"), false);
    auto object = page.getObjectHandle();
    // PDF counts y upwards: the page keeps its top edge and loses what the
    // rounding added at the bottom.
    auto paper = scaled_rectangle(page.getMediaBox(), scale).getArrayAsRectangle();
    // With scaled paper ury 720.4, width 540 and height 720, the box is [llx 0.4 llx+540 720.4].
    auto box = QPDFObjectHandle::newFromRectangle({ paper.llx, paper.ury - height, paper.llx + width, paper.ury });
    object.replaceKey("/MediaBox", box);
    // Without its CropBox the page shows its whole new MediaBox.
    object.removeKey("/CropBox");
    for (auto& annotation : page.getAnnotations()) {
        auto annot = annotation.getObjectHandle();
        if (auto rect = annot.getKey("/Rect"); rect.isRectangle())
            annot.replaceKey("/Rect", scaled_rectangle(rect, scale));
        if (auto quads = annot.getKey("/QuadPoints"); quads.isArray()) {
            std::vector<QPDFObjectHandle> points;
            for (auto& value : quads.getArrayAsVector())
                points.push_back(QPDFObjectHandle::newReal(value.getNumericValue() * scale, 3));
            annot.replaceKey("/QuadPoints", QPDFObjectHandle::newArray(points));
        }
    }
}

}

tl::expected<std::vector<std::string>, std::string> split_printed_pages(
    std::string const& pdf, double scale, double width, double height)
{
    try {
        QPDF printed;
        printed.setSuppressWarnings(true);
        printed.processMemoryFile("print", pdf.data(), pdf.size());
        // A page copied alone loses what it inherited from the page tree.
        printed.pushInheritedAttributesToPage();
        std::vector<std::string> pages;
        for (auto& page : QPDFPageDocumentHelper(printed).getAllPages()) {
            QPDF single;
            single.emptyPDF();
            QPDFPageDocumentHelper(single).addPage(page, false);
            auto copied = QPDFPageDocumentHelper(single).getAllPages().front();
            scale_page(single, copied, scale, width, height);
            QPDFWriter writer(single);
            writer.setOutputMemory();
            // The same input page gives the same bytes.
            writer.setDeterministicID(true);
            writer.write();
            auto buffer = writer.getBufferSharedPointer();
            pages.emplace_back(reinterpret_cast<char const*>(buffer->getBuffer()), buffer->getSize());
        }
        return pages;
    } catch (std::exception const& error) {
        return tl::unexpected(fmt::format("the printed PDF cannot be read: {}", error.what()));
    }
}

}
