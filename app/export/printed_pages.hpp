#pragma once

// The print of an export page comes out of the printer as one PDF laid out at
// 1.25 CSS pixels per point. Each of its pages becomes a PDF of its own,
// scaled back so one CSS pixel is one point again.

#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace qm::app {

// The print's pages, each as a one-page PDF with its content and link
// rectangles multiplied by `scale`, and its page `width` x `height` points
// from its top left: the printer rounds a custom paper size, so the scaled
// paper may be a little larger. A PDF that cannot be read fails with the
// reader's text.
[[nodiscard]] tl::expected<std::vector<std::string>, std::string> split_printed_pages(
    std::string const& pdf, double scale, double width, double height);

}
