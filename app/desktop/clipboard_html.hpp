#pragma once

// Copying a note as rich text: the page sends the note's HTML and plain
// text; its pictures, named by workspace paths no other program can open,
// travel inside the HTML as data URLs.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace qm::app {

class App;

struct ClipboardHtmlArgs {
    std::string html;
    std::string text;
    std::string base_dir;
};

// {html, text, baseDir}, all strings (other keys ignored); else none.
[[nodiscard]] std::optional<ClipboardHtmlArgs> decode_clipboard_args(std::optional<nlohmann::json> const& args);

// A worker. Holds the workspace lock only to copy the root, embeds the
// pictures, then waits for the main thread's clipboard write. Answers null.
[[nodiscard]] Result<nlohmann::json> clipboard_write_html(App& app, std::optional<nlohmann::json> const& args);

}
