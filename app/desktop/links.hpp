#pragma once

// Which links leave the application: web and mail links only, each handed
// whole to the desktop's default program for its scheme.

#include <string>

#include <tl/expected.hpp>

namespace qm::app {

class LinkOpener;

// Refusals are the page's plain texts: "not a web or mail link: {url}",
// "not a valid URL", "could not open {url}" (the desktop's own reason goes
// to the log). Nothing is opened when a check fails. Runs on the calling
// thread.
[[nodiscard]] tl::expected<void, std::string> open_url(LinkOpener& opener, std::string const& url);

}
