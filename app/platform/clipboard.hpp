#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// The system clipboard, main thread only.
class ClipboardWriter {
public:
    virtual ~ClipboardWriter() = default;

    // Replaces the clipboard with one item holding both flavours. Success
    // carries the clipboard's change count (nobody reads it); failure the
    // writer's text, e.g. "writeObjects returned NO".
    virtual tl::expected<int64_t, std::string> write_html(std::string const& html, std::string const& text) = 0;
};

}
