/*
 * Validates event names by Unicode category and queues each event's delivery on the main loop.
 * `emit` serialises the payload on the calling thread, then posts one task that carries the views
 * pointer, name, text and target. The task drops the delivery result. After the name check, the
 * only failure left is a post refused because the loop has ended.
 */
#include "app/events.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include "app/app.hpp"
#include "app/ws_lock.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

bool is_letter_or_digit(char32_t code_point)
{
    // Letters (upper, lower, title, modifier, other) and numbers (decimal, letter, other) pass.
    // Marks, punctuation, symbols and spaces fail; "é" and "²" pass, while "." fails.
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(code_point))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

}

bool is_valid_event_name(std::string_view name)
{
    // UTF-8 is checked first so that `next_code_point` only walks valid sequences.
    if (name.empty() || !is_valid_utf8(name))
        return false;
    size_t offset = 0;
    while (offset < name.size()) {
        // `next_code_point` advances `offset`, so the `continue` below still moves forward.
        char32_t code_point = next_code_point(name, offset);
        if (code_point == '-' || code_point == '/' || code_point == ':' || code_point == '_')
            continue;
        if (!is_letter_or_digit(code_point))
            return false;
    }
    return true;
}

tl::expected<void, std::string> emit(App& app, std::string_view event, nlohmann::json const& payload, EventTarget target)
{
    if (!is_valid_event_name(event))
        return tl::unexpected(fmt::format("event name {} may hold only letters, digits, '-', '/', ':' and '_'", quoted_form(event)));
    auto text = to_json_text(payload);
    // The views pointer is taken now and dereferenced later, inside the task on the main thread.
    auto* views = app.platform().views;
    bool posted = app.main().post([views, event = std::string(event), text = std::move(text), target = std::move(target)] {
        // A page that refuses the event loses only that event; the callers
        // ignore delivery failures.
        (void)views->deliver_event(event, text, target);
    });
    if (!posted)
        return tl::unexpected(std::string("the event loop has ended"));
    return {};
}

tl::expected<void, std::string> emit_to_main(App& app, std::string_view event, nlohmann::json const& payload)
{
    // Adds the "main" target to `emit`'s checks and queued delivery.
    return emit(app, event, payload, EventTarget::to("main"));
}

}
