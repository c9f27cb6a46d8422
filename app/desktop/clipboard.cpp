/*
 * Fulfils the caller's promise with the writer's answer to an HTML-plus-text clipboard write.
 */
#include "app/desktop/clipboard.hpp"

#include "app/platform/clipboard.hpp"

namespace qm::app {

void write_html_to_pasteboard(ClipboardWriter& writer, std::promise<ClipboardAnswer> reply, std::string const& html, std::string const& text)
{
    reply.set_value(writer.write_html(html, text));
}

}
