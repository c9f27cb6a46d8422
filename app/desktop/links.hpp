#pragma once

// Which links the application hands to the desktop: web pages and mail
// addresses only, never files, scripts or other programs' schemes.

#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace qm::app {

class LinkOpener;

// The URI's scheme in lower case: letters, digits, "+", "-" and "." after a
// leading letter, followed by ":"; none when the text does not start so.
[[nodiscard]] std::optional<std::string> link_scheme(std::string_view url);

// Refuses (invalid_args) every scheme but http, https and mailto, and
// malformed URIs; the desktop's failure is io.
[[nodiscard]] Result<void> open_link(LinkOpener& opener, std::string const& url);

}
