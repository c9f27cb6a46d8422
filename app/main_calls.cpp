/*
 * Hands the clipboard write to the main thread and blocks the calling worker on a promise until
 * the main-thread task answers, turning each way it can fail into an "io" error.
 */
#include "app/main_calls.hpp"

#include <future>

#include "app/app.hpp"
#include "app/desktop/rich_copy.hpp"

namespace qm::app {

CommandError io_error(std::string failure)
{
    return CommandError { "io", std::move(failure) };
}

Result<void> pasteboard_write_on_main(App& app, std::string html, std::string text)
{
    std::promise<ClipboardAnswer> reply;
    auto answer = reply.get_future();
    auto* writer = app.platform().clipboard;
    // The promise moves into the task, so a task dropped unrun destroys it unset and get() below
    // throws future_error.
    bool posted = app.main().post([writer, reply = std::move(reply), html = std::move(html), text = std::move(text)]() mutable {
        write_rich_copy(*writer, std::move(reply), html, text);
    });
    if (!posted)
        return fail(io_error("the event loop has ended"));
    try {
        auto written = answer.get();
        if (!written)
            return fail(io_error(std::move(written).error()));
        return {};
    } catch (std::future_error const&) {
        // The task was released before it answered.
        return fail(io_error("receiving on a closed channel"));
    }
}

}
