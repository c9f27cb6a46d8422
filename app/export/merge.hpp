#pragma once

// The last step of a PDF export: the page PDFs joined into one document, its
// text mapping repaired for CJK text, written over the destination in one
// rename.

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "app/export/cmap.hpp"
#include "core/platform/fs.hpp"
#include "core/result.hpp"

namespace qm::app {

// The first page of each buffer, in order. Failures are io; nothing is
// written then, and a file already at `dest` keeps its bytes.
[[nodiscard]] Result<void> merge_page_pdfs(fs::FileSystem& files, std::vector<std::string> const& pages, std::string const& dest);

// The pages joined, without the repair. Failures are the message alone.
[[nodiscard]] tl::expected<std::string, std::string> merge_pdf_pages(std::vector<std::string> const& pages);

// Every stream holding a CMap rewritten with `map`. With nothing to rewrite
// the answer is `pdf` itself, byte for byte.
[[nodiscard]] tl::expected<std::string, std::string> fix_to_unicode(std::string const& pdf, RadicalMap const& map);

// Built once per process from "Noto Sans CJK SC"; empty (and said so once on
// standard error) without that face.
[[nodiscard]] RadicalMap const& radical_map();

// The map of one font file: every radical whose glyph is also an ideograph's.
[[nodiscard]] RadicalMap radical_map_of_font(std::string const& file, int index);

}
