/*
 * Writes the HTML with its plain-text form and gives the writer's answer to the promise, whose
 * future the caller awaits.
 */
#include "app/desktop/rich_copy.hpp"

#include "app/platform/clipboard.hpp"

namespace qm::app {

void write_rich_copy(ClipboardWriter& writer, std::promise<ClipboardAnswer> reply, std::string const& html, std::string const& text)
{
    reply.set_value(writer.write_html(html, text));
}

}
