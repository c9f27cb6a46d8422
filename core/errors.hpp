#pragma once

// The error builders the operations share, so every message is worded once.

#include <string>
#include <string_view>

#include "result.hpp"

namespace qm {

// The system's English text for an errno value, then " (os error N)". The
// host runs under the user's locale, so the text comes from the C locale.
[[nodiscard]] std::string os_error_text(int error);
[[nodiscard]] CommandError io_error(int error);
[[nodiscard]] CommandError io_error_message(std::string message);

// "no {kind} at {quoted path}"
[[nodiscard]] CommandError not_found_error(std::string_view kind, std::string_view path);
// "{quoted input}: inside an assets folder"
[[nodiscard]] CommandError path_error(std::string_view input);
// A message the caller words itself.
[[nodiscard]] CommandError invalid_path_error(std::string message);
// "{quoted path} is not UTF-8 text"
[[nodiscard]] CommandError not_utf8_error(std::string_view path);
// "{quoted path} kept changing while it was being rewritten": another
// program wrote it every time; its text stays.
[[nodiscard]] CommandError kept_changing_error(std::string_view path);
// "{root} does not exist"
[[nodiscard]] CommandError workspace_missing_error(std::string_view root);

}
