#include "app/desktop/links.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/platform/links.hpp"

namespace qm::app {

namespace {

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The scheme is the text before the first ":", whatever it holds.
bool is_web_or_mail_link(std::string const& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    auto scheme = ascii_lower(std::string_view(url).substr(0, colon));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}

tl::expected<void, std::string> open_url(LinkOpener& opener, std::string const& url)
{
    if (!is_web_or_mail_link(url))
        return tl::unexpected(fmt::format("not a web or mail link: {}", url));
    // A NUL would cut the text the desktop sees short of the one checked here.
    if (url.find('\0') != std::string::npos || !opener.is_valid(url))
        return tl::unexpected(std::string("not a valid URL"));
    if (auto opened = opener.open(url); !opened) {
        std::fputs(fmt::format("[quillmere] open_link: {}\n", opened.error()).c_str(), stderr);
        return tl::unexpected(fmt::format("could not open {}", url));
    }
    return {};
}

}
