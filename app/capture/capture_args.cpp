/*
 * Decodes the capture commands' arguments. Each decoder turns absent or null args into an empty
 * object, then reads fields by position from an array or by name from an object. It checks their
 * JSON types and answers invalid_args with the command's usage text on any mismatch.
 */
#include "app/capture/capture_args.hpp"

namespace qm::app {

namespace {

using Json = nlohmann::json;

// The field at `index` of an array, or the member `name` of an object; null
// when absent. Anything else than an object or an array has no fields at all.
std::optional<Json> field(Json const& args, size_t index, char const* name)
{
    if (args.is_array())
        return index < args.size() ? args[index] : Json();
    if (args.is_object()) {
        auto it = args.find(name);
        return it == args.end() ? Json() : *it;
    }
    return std::nullopt;
}

Json value_or_empty(std::optional<Json> const& args)
{
    return args.has_value() && !args->is_null() ? *args : Json::object();
}

tl::unexpected<CommandError> usage(std::string_view text)
{
    return fail("invalid_args", std::string(text));
}

}

Result<HideArgs> decode_hide_args(std::optional<Json> const& args)
{
    auto const value = value_or_empty(args);
    auto saved = field(value, 0, "saved");
    auto open = field(value, 1, "open");
    // Only scalar args, such as a bare string or number, lack fields and fail here; missing fields
    // are null and allowed.
    if (!saved || !open)
        return usage(k_hide_usage);
    if (!saved->is_null() && !saved->is_string())
        return usage(k_hide_usage);
    if (!open->is_null() && !open->is_boolean())
        return usage(k_hide_usage);
    HideArgs decoded;
    if (saved->is_string())
        decoded.saved = saved->get<std::string>();
    // For example, ["notes/a.md", true] gives saved "notes/a.md" and open true; a null open reads
    // as false.
    decoded.open = open->is_boolean() && open->get<bool>();
    return decoded;
}

Result<ResizeArgs> decode_resize_args(std::optional<Json> const& args)
{
    auto height = field(value_or_empty(args), 0, "height");
    // Any number passes here, zero and negative included; resize drops non-finite or non-positive
    // heights itself.
    if (!height || !height->is_number())
        return usage(k_resize_usage);
    return ResizeArgs { height->get<double>() };
}

Result<DraftArgs> decode_draft_args(std::optional<Json> const& args)
{
    auto text = field(value_or_empty(args), 0, "text");
    if (!text || !text->is_string())
        return usage(k_draft_usage);
    return DraftArgs { text->get<std::string>() };
}

}
