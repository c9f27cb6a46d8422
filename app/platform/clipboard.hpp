#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// Reading the system clipboard, main thread only.
class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;

    using TextAnswer = std::function<void(std::optional<std::string>)>;
    // Asks for the clipboard's plain text as UTF-8; `answer` runs exactly
    // once on the main thread, maybe after this call returns, with none when
    // the clipboard holds no text.
    virtual void request_text(TextAnswer answer) = 0;

    // Whether the clipboard offers a picture and no text: then a paste is the
    // host's, since WebKitGTK hands the page an empty clipboard for a picture.
    [[nodiscard]] virtual bool offers_picture_only() = 0;

    struct Picture {
        std::string type;  // "image/png" as offered, else the PNG the host made of it
        std::string bytes;
    };
    using PictureAnswer = std::function<void(std::optional<Picture>)>;
    // Asks for the clipboard's picture; `answer` runs exactly once on the
    // main thread, with none when there is no picture any more.
    virtual void request_picture(PictureAnswer answer) = 0;
};

}
