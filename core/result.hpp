#pragma once

// The error value every workspace operation answers with, and the Result type
// that carries it. Nothing in core/ throws across a function boundary: a fault
// from the user or the disk is a CommandError, a fault of ours is an assert.

#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace qm {

struct CommandError {
    std::string code;
    std::string message;

    bool operator==(CommandError const&) const = default;
};

template<typename T>
using Result = tl::expected<T, CommandError>;

[[nodiscard]] inline tl::unexpected<CommandError> fail(std::string code, std::string message)
{
    return tl::unexpected(CommandError { std::move(code), std::move(message) });
}

[[nodiscard]] inline tl::unexpected<CommandError> fail(CommandError error)
{
    return tl::unexpected(std::move(error));
}

// "code: message", the form diagnostics print.
[[nodiscard]] inline std::string error_display(CommandError const& error)
{
    return error.code + ": " + error.message;
}

// The fourteen codes pages branch on.
inline constexpr std::string_view k_error_codes[] = {
    "invalid_args", "invalid_setting", "invalid_path", "invalid_name", "not_found", "not_utf8",
    "workspace_missing", "too_large", "not_image", "timeout", "not_implemented", "unknown_method",
    "io", "internal",
};

}

// Hands an error straight back to the caller; otherwise yields the value.
// A GNU statement expression, as g++ and clang both accept.
#define TRY(expression)                                   \
    ({                                                    \
        auto _qm_try = (expression);                      \
        if (!_qm_try)                                     \
            return ::tl::unexpected(std::move(_qm_try).error()); \
        std::move(_qm_try).value();                       \
    })

// For Result<void> and other results whose value is not needed.
#define TRY_VOID(expression)                              \
    do {                                                  \
        auto _qm_try = (expression);                      \
        if (!_qm_try)                                     \
            return ::tl::unexpected(std::move(_qm_try).error()); \
    } while (0)
