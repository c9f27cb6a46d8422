/*
 * Decodes the page's clipboard arguments, copies the workspace root under the workspace lock,
 * turns the note's pictures into embedded data, and then waits for the main thread to write the
 * clipboard.
 */
#include "app/desktop/clipboard_html.hpp"

#include "app/app.hpp"
#include "app/main_calls.hpp"
#include "app/ws_lock.hpp"
#include "embed.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

}

std::optional<ClipboardHtmlArgs> decode_clipboard_args(std::optional<Json> const& args)
{
    if (!args || !args->is_object())
        return std::nullopt;
    ClipboardHtmlArgs decoded;
    // All three keys must be strings; the first one missing or mistyped refuses the whole set.
    for (auto [key, field] : { std::pair { "html", &decoded.html }, { "text", &decoded.text }, { "baseDir", &decoded.base_dir } }) {
        auto it = args->find(key);
        if (it == args->end() || !it->is_string())
            return std::nullopt;
        *field = it->get<std::string>();
    }
    return decoded;
}

Result<Json> clipboard_write_html(App& app, std::optional<Json> const& args)
{
    auto decoded = decode_clipboard_args(args);
    if (!decoded)
        return fail("invalid_args", "clipboardWriteHtml takes { html, text, baseDir }");
    auto* ws = app.state().ws.get();
    if (!ws)
        return fail("internal", "the workspace is not set up");
    std::string root;
    {
        auto guard = TRY(lock_ws(*ws));
        root = guard.workspace().root;
    }
    auto html = TRY(embed_images(decoded->html, root, decoded->base_dir));
    TRY_VOID(pasteboard_write_on_main(app, std::move(html), std::move(decoded->text)));
    return Json(nullptr);
}

}
