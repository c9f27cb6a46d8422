/*
 * Turns a bridge call's payload into the arguments a command's convention asks for, and sends the
 * handler's outcome back through the call's resolver. Reading failures (raw bytes, unreadable
 * JSON, a missing url) become plain strings sharing an "invalid args" prefix; handler failures
 * follow the entry's ErrorForm. The header's `typed` template calls read_page_args first and these
 * adapter functions last.
 */
#include "app/command_spec.hpp"

#include <fmt/format.h>

namespace qm::app {

namespace {

using Json = nlohmann::json;

// Example: refusal("url", "X", reason) gives "invalid args `url` for command `X`: " followed by
// the reason.
std::string refusal(std::string_view convention, std::string_view command, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", convention, command, reason);
}

tl::expected<Json, std::string> parse_payload(std::string_view convention, std::string_view command, Payload const& payload)
{
    if (std::holds_alternative<RawBytes>(payload))
        return tl::unexpected(refusal(convention, command, "raw bytes where a JSON object was expected"));
    // No exceptions: whatever a page sends, it cannot unwind a task.
    auto parsed = Json::parse(std::get<std::string>(payload), nullptr, false);
    if (parsed.is_discarded())
        return tl::unexpected(refusal(convention, command, "the payload is not readable JSON"));
    return parsed;
}

}

// A readable payload that is not an object (an array, a number) gives no arguments rather than a
// refusal, and "args": null counts as absent; {"args": [1]} gives [1].
tl::expected<std::optional<Json>, std::string> read_args(std::string_view command, Payload const& payload)
{
    auto parsed = parse_payload("args", command, payload);
    if (!parsed)
        return tl::unexpected(std::move(parsed).error());
    if (!parsed->is_object())
        return std::nullopt;
    auto it = parsed->find("args");
    if (it == parsed->end() || it->is_null())
        return std::nullopt;
    return std::optional<Json>(std::move(*it));
}

tl::expected<std::string, std::string> read_url(std::string_view command, Payload const& payload)
{
    auto parsed = parse_payload("url", command, payload);
    if (!parsed)
        return tl::unexpected(std::move(parsed).error());
    if (parsed->is_object()) {
        auto it = parsed->find("url");
        // A "url" that is present but not a string is refused the same way as a missing one.
        if (it != parsed->end() && it->is_string())
            return it->get<std::string>();
    }
    return tl::unexpected(refusal("url", command, "a top-level string `url` is required"));
}

tl::expected<PageArgs, std::string> read_page_args(CommandSpec const& entry, Payload const& payload)
{
    // The None style never parses the payload, so even raw bytes pass.
    switch (entry.args) {
    case ArgStyle::Args:
        return read_args(entry.name, payload);
    case ArgStyle::Url: {
        auto url = read_url(entry.name, payload);
        if (!url)
            return tl::unexpected(std::move(url).error());
        // The url is wrapped as a JSON string so that every style yields the same PageArgs type.
        return PageArgs(Json(std::move(*url)));
    }
    case ArgStyle::None:
        break;
    }
    return PageArgs();
}

namespace adapter {

void refuse(CommandSpec const& entry, BridgeCall& call, CommandError error)
{
    // The plain form sends only the message and drops the error's code.
    if (entry.errors == ErrorForm::Plain)
        call.resolver.reject_plain(error.message);
    else
        call.resolver.reject(to_json_text(error_to_json(std::move(error))));
}

void answer(CommandSpec const& entry, BridgeCall& call, Result<Json> result)
{
    if (result)
        call.resolver.resolve(to_json_text(*result));
    else
        refuse(entry, call, std::move(result).error());
}

void answer(CommandSpec const& entry, BridgeCall& call, Result<WholeReply> result)
{
    if (result)
        call.resolver.resolve_reply(std::move(result->text));
    else
        refuse(entry, call, std::move(result).error());
}

// Always plain, whatever the entry's ErrorForm says.
void refuse_missing_state(CommandSpec const& entry, BridgeCall& call, std::string_view field)
{
    call.resolver.reject_plain(fmt::format("state not managed for field `{}` on command `{}`", field, entry.name));
}

}

}
