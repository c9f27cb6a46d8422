/*
 * Joins per-page PDFs into one document and repairs its CJK text mapping. merge_pdf_pages copies
 * the first page of each buffer into an empty PDF, then share_equal_objects folds identical
 * objects together before writing with generated object streams. fix_to_unicode reopens the
 * result, rewrites each decoded stream that holds a CMap using a radical-to-ideograph map, and
 * writes again only when something changed. radical_map builds that map once from a reference CJK
 * font, found through fontconfig and read with FreeType. merge_page_pdfs chains the three steps
 * and writes the destination with atomic_write.
 */
#include "app/export/merge.hpp"

#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include "core/errors.hpp"
#include "core/file_writes.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

constexpr std::string_view k_reference_family = "Noto Sans CJK SC";

enum class ObjectStreams {
    Keep,
    Generate,
};

// Writes to memory with a deterministic ID, so the same input gives the same bytes; the stream
// mode decides how stream data is written.
std::string write_pdf(QPDF& pdf, qpdf_stream_data_e streams, ObjectStreams objects = ObjectStreams::Keep)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setDeterministicID(true);
    writer.setStreamDataMode(streams);
    if (objects == ObjectStreams::Generate)
        writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return { reinterpret_cast<char const*>(buffer->getBuffer()), buffer->getSize() };
}

// Returns the stream fully decoded, or nothing when its filters cannot be decoded or qpdf throws.
std::optional<std::string> decoded(QPDFObjectHandle& stream)
{
    try {
        Pl_Buffer sink("cmap");
        if (!stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false))
            return std::nullopt;
        auto buffer = sink.getBufferSharedPointer();
        return std::string(reinterpret_cast<char const*>(buffer->getBuffer()), buffer->getSize());
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

// Deflated only when that saves 20 bytes or more; a failed deflate leaves
// the stream plain.
void replace_stream(QPDFObjectHandle& stream, std::string const& text)
{
    // compressBound gives the largest possible deflate output, so compress2 at level 9 cannot run
    // out of room.
    uLongf size = compressBound(text.size());
    std::string packed(size, '\0');
    auto status = compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<Bytef const*>(text.data()),
        text.size(), 9);
    // size + 19 < length means at least 20 bytes are saved: 100 bytes packed to 80 are stored
    // deflated, packed to 81 they stay plain.
    if (status == Z_OK && size + 19 < text.size()) {
        packed.resize(size);
        // The null decode parameters drop any that the stream had.
        stream.replaceStreamData(packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        return;
    }
    stream.replaceStreamData(text, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// What makes two objects interchangeable: their text with references as they
// stand, and a stream's data as stored. Pages, the page tree, annotations and
// the catalog are never merged: each has its own place or its own page.
std::optional<std::string> sharing_key(QPDFObjectHandle& object)
{
    // Only dictionaries, arrays and streams are candidates; scalars are never merged.
    if (!object.isDictionary() && !object.isArray() && !object.isStream())
        return std::nullopt;
    auto dictionary = object.isStream() ? object.getDict() : object;
    if (dictionary.isDictionary()) {
        auto type = dictionary.getKey("/Type");
        if (type.isName()
            && (type.getName() == "/Page" || type.getName() == "/Pages" || type.getName() == "/Annot" || type.getName() == "/Catalog"))
            return std::nullopt;
        if (dictionary.hasKey("/Subtype") && dictionary.getKey("/Subtype").isName() && dictionary.getKey("/Subtype").getName() == "/Link")
            return std::nullopt;
    }
    // Nested references stay as references in the text, so two objects match only when they point
    // at the same objects; this is why share_equal_objects repeats its rounds after each redirect.
    if (!object.isStream())
        return object.unparseResolved();
    auto data = object.getRawStreamData();
    // A stream's key is its dictionary text plus its raw, still-encoded data.
    return object.getDict().unparse() + "\nstream\n"
        + std::string(reinterpret_cast<char const*>(data->getBuffer()), data->getSize());
}

// Points every reference inside `object` (its direct parts, a stream's
// dictionary) at the kept copy.
void redirect(QPDF& pdf, QPDFObjectHandle object, std::map<QPDFObjGen, QPDFObjGen> const& kept)
{
    // Yields the kept object for a reference to a dropped duplicate, and nothing otherwise.
    auto target = [&](QPDFObjectHandle& value) -> std::optional<QPDFObjectHandle> {
        if (!value.isIndirect())
            return std::nullopt;
        auto found = kept.find(value.getObjGen());
        if (found == kept.end())
            return std::nullopt;
        return pdf.getObjectByObjGen(found->second);
    };
    if (object.isStream())
        object = object.getDict();
    if (object.isDictionary()) {
        for (auto const& key : object.getKeys()) {
            auto value = object.getKey(key);
            if (auto other = target(value))
                object.replaceKey(key, *other);
            else if (!value.isIndirect())
                redirect(pdf, value, kept);
        }
    } else if (object.isArray()) {
        for (int i = 0; i < object.getArrayNItems(); ++i) {
            auto value = object.getArrayItem(i);
            if (auto other = target(value))
                object.setArrayItem(i, *other);
            else if (!value.isIndirect())
                redirect(pdf, value, kept);
        }
    }
}

// Each page arrives as a PDF of its own that carries every face the print
// embedded: joined as they come, n pages hold n copies of each face. Equal
// objects are kept once, round after round, as sharing a face's file makes
// its descriptors and then its fonts equal too. The writer leaves out what
// nothing refers to any more.
void share_equal_objects(QPDF& pdf)
{
    // Objects left behind stay in the table: they are never looked at again.
    std::set<QPDFObjGen> dropped;
    // Each round groups objects by sharing key, keeps the first of each group in table order, and
    // points every other object at it; the loop ends in the first round that finds no duplicate.
    for (;;) {
        std::unordered_map<std::string, QPDFObjGen> first;
        std::map<QPDFObjGen, QPDFObjGen> kept;
        std::vector<QPDFObjectHandle> objects;
        // Objects dropped in earlier rounds are skipped, so they neither match again nor get
        // redirected.
        for (auto& object : pdf.getAllObjects())
            if (!dropped.contains(object.getObjGen()))
                objects.push_back(object);
        for (auto& object : objects) {
            auto key = sharing_key(object);
            if (!key)
                continue;
            auto [found, inserted] = first.try_emplace(std::move(*key), object.getObjGen());
            if (!inserted)
                kept.emplace(object.getObjGen(), found->second);
        }
        if (kept.empty())
            return;
        // Dropped objects are not rewritten themselves; only references held by the remaining
        // objects change.
        for (auto& object : objects)
            if (!kept.contains(object.getObjGen()))
                redirect(pdf, object, kept);
        for (auto const& [gone, _] : kept)
            dropped.insert(gone);
        // The trailer is redirected too, so none of its entries is left pointing at a dropped
        // copy.
        for (auto [name, value] : pdf.getTrailer().getDictAsMap())
            if (value.isIndirect() && kept.contains(value.getObjGen()))
                pdf.getTrailer().replaceKey(name, pdf.getObjectByObjGen(kept.at(value.getObjGen())));
    }
}

// Accepts fontconfig's match only when one of its family names equals the reference family
// exactly, since fontconfig returns a closest substitute even when the family is absent.
std::optional<std::pair<std::string, int>> reference_font()
{
    if (!FcInit())
        return std::nullopt;
    auto* pattern = FcNameParse(reinterpret_cast<FcChar8 const*>(std::string(k_reference_family).c_str()));
    if (!pattern)
        return std::nullopt;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    auto* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;
    std::optional<std::pair<std::string, int>> found;
    bool family_matches = false;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        family_matches = family_matches || k_reference_family == reinterpret_cast<char const*>(family);
    FcChar8* file = nullptr;
    int index = 0;
    if (family_matches && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // The face index within a collection file; it stays 0 when the match carries none.
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = std::pair { std::string(reinterpret_cast<char const*>(file)), index };
    }
    FcPatternDestroy(match);
    return found;
}

}

tl::expected<std::string, std::string> merge_pdf_pages(std::vector<std::string> const& pages)
{
    QPDF merged;
    merged.emptyPDF();
    // Each source stays open until the merged file is written: its pages'
    // objects are copied from it then.
    std::vector<std::unique_ptr<QPDF>> sources;
    QPDFPageDocumentHelper target(merged);
    // n counts from 1 so that error messages number pages as a person counts them.
    for (size_t n = 1; n <= pages.size(); ++n) {
        auto source = std::make_unique<QPDF>();
        source->setSuppressWarnings(true);
        std::vector<QPDFPageObjectHelper> found;
        try {
            source->processMemoryFile("page", pages[n - 1].data(), pages[n - 1].size());
            found = QPDFPageDocumentHelper(*source).getAllPages();
        } catch (std::exception const&) {
            return tl::unexpected(fmt::format("page {}: PDFKit could not read it", n));
        }
        if (found.empty())
            return tl::unexpected(fmt::format("page {}: empty", n));
        try {
            // Only the first page of each source is taken, appended at the end.
            target.addPage(found.front(), false);
        } catch (std::exception const&) {
            return tl::unexpected(fmt::format("page {}: PDFKit could not read it", n));
        }
        sources.push_back(std::move(source));
    }
    try {
        share_equal_objects(merged);
        // Stream data is written as stored, while object streams are generated.
        return write_pdf(merged, qpdf_s_preserve, ObjectStreams::Generate);
    } catch (std::exception const&) {
        return tl::unexpected(std::string("PDFKit could not write the merged PDF"));
    }
}

tl::expected<std::string, std::string> fix_to_unicode(std::string const& pdf, RadicalMap const& map)
{
    QPDF document;
    document.setSuppressWarnings(true);
    try {
        document.processMemoryFile("merged", pdf.data(), pdf.size());
    } catch (std::exception const& error) {
        return tl::unexpected(fmt::format("the PDF could not be read for the text fix: {}", error.what()));
    }
    size_t total = 0;
    // Every stream is a candidate. The length check and the search for "begincmap" (9 characters,
    // hence the minimum of 9) pick out CMaps without relying on dictionary keys.
    for (auto& object : document.getAllObjects()) {
        if (!object.isStream())
            continue;
        auto content = decoded(object);
        if (!content || content->size() < 9 || content->find("begincmap") == std::string::npos)
            continue;
        // The CMap text is decoded as lossy UTF-8 before rewriting; a stream with zero rewrites
        // keeps its original bytes.
        auto rewritten = rewrite_cmap(map, decode_utf8_lossy(*content));
        if (rewritten.rewritten == 0)
            continue;
        replace_stream(object, rewritten.text);
        total += rewritten.rewritten;
    }
    // With nothing rewritten, the input string is returned as it is, without a second write
    // through qpdf.
    if (total == 0)
        return pdf;
    try {
        return write_pdf(document, qpdf_s_preserve);
    } catch (std::exception const& error) {
        return tl::unexpected(fmt::format("the fixed PDF could not be written: {}", error.what()));
    }
}

RadicalMap radical_map_of_font(std::string const& file, int index)
{
    RadicalMap map;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return map;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) == 0) {
        std::unordered_map<FT_UInt, uint32_t> ideographs;
        // Scans the ideograph block U+4E00 to U+9FFF and records, for each glyph, the first code
        // point that maps to it.
        for (uint32_t c = 0x4e00; c <= 0x9fff; ++c) {
            if (auto glyph = FT_Get_Char_Index(face, c))
                ideographs.try_emplace(glyph, c); // the lowest code point of a shared glyph wins
        }
        // Then scans the radical blocks U+2E80 to U+2FDF: a radical drawn with the same glyph as
        // an ideograph maps to that ideograph. With no ideographs found, this scan is skipped and
        // the map stays empty.
        for (uint32_t r = 0x2e80; r <= 0x2fdf && !ideographs.empty(); ++r) {
            auto glyph = FT_Get_Char_Index(face, r);
            if (glyph == 0)
                continue;
            if (auto found = ideographs.find(glyph); found != ideographs.end())
                map.emplace(r, found->second);
        }
        FT_Done_Face(face);
    }
    // Freed on every path once init has succeeded; an init failure returns the empty map.
    FT_Done_FreeType(library);
    return map;
}

RadicalMap const& radical_map()
{
    // call_once runs the font lookup and scan once per process, even with concurrent callers;
    // later calls return the same map.
    static std::once_flag once;
    static RadicalMap map;
    std::call_once(once, [] {
        if (auto font = reference_font())
            map = radical_map_of_font(font->first, font->second);
        // The warning is printed inside the once-only block, so it appears at most once.
        if (map.empty())
            std::fputs("[quillmere] export: no CJK reference font, text mapping not repaired\n", stderr);
    });
    return map;
}

Result<void> merge_page_pdfs(fs::FileSystem& files, std::vector<std::string> const& pages, std::string const& dest)
{
    auto merged = merge_pdf_pages(pages);
    if (!merged)
        return fail(io_error_message(merged.error()));
    // The map is built by the first export that reaches this step.
    auto fixed = fix_to_unicode(*merged, radical_map());
    if (!fixed)
        return fail(io_error_message(fixed.error()));
    // Nothing touches the destination until both steps succeed; the final bytes then go through
    // atomic_write.
    return atomic_write(files, dest, *fixed);
}

}
