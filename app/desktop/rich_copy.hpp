#pragma once

#include <cstdint>
#include <future>
#include <string>

#include <tl/expected.hpp>

namespace qm::app {

class ClipboardWriter;

// The one answer of a clipboard write: the change count, or the writer's text.
using ClipboardAnswer = tl::expected<int64_t, std::string>;

// Main thread. Copies rich text: writes the HTML and plain-text flavours and answers exactly
// once on the channel.
void write_rich_copy(ClipboardWriter& writer, std::promise<ClipboardAnswer> reply, std::string const& html, std::string const& text);

}
