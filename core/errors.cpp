/*
 * Builds the CommandError values the operations return, each a kind such as "io" or "not_found"
 * plus a message. Paths go through quoted_form, except the workspace root.
 */
#include "errors.hpp"

#include <cstring>

#include <fmt/format.h>
#include <locale.h>

#include "unicode.hpp"

namespace qm {

std::string os_error_text(int error)
{
    // The C locale is made once, on the first call, and kept for the life of the process. If
    // newlocale fails, the text is "Unknown error", with the number still given.
    static locale_t const c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char const* text = c_locale ? strerror_l(error, c_locale) : "Unknown error";
    return fmt::format("{} (os error {})", text, error);
}

CommandError io_error(int error)
{
    return { "io", os_error_text(error) };
}

CommandError io_error_message(std::string message)
{
    return { "io", std::move(message) };
}

CommandError not_found_error(std::string_view kind, std::string_view path)
{
    return { "not_found", fmt::format("no {} at {}", kind, quoted_form(path)) };
}

CommandError path_error(std::string_view input)
{
    return { "invalid_path", fmt::format("{}: inside an assets folder", quoted_form(input)) };
}

CommandError invalid_path_error(std::string message)
{
    return { "invalid_path", std::move(message) };
}

CommandError not_utf8_error(std::string_view path)
{
    return { "not_utf8", fmt::format("{} is not UTF-8 text", quoted_form(path)) };
}

CommandError kept_changing_error(std::string_view path)
{
    return { "io", fmt::format("{} kept changing while it was being rewritten", quoted_form(path)) };
}

CommandError workspace_missing_error(std::string_view root)
{
    return { "workspace_missing", fmt::format("{} does not exist", root) };
}

}
