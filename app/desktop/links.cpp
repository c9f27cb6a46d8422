#include "app/desktop/links.hpp"

#include "app/platform/links.hpp"

namespace qm::app {

namespace {

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}

std::optional<std::string> link_scheme(std::string_view url)
{
    if (url.empty() || !is_ascii_letter(url.front()))
        return std::nullopt;
    std::string scheme;
    for (char c : url) {
        if (c == ':')
            return scheme;
        bool allowed = is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!allowed)
            return std::nullopt;
        scheme.push_back(ascii_lower(c));
    }
    return std::nullopt;
}

Result<void> open_link(LinkOpener& opener, std::string const& url)
{
    auto scheme = link_scheme(url);
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return fail("invalid_args", "only http, https and mailto links open");
    if (!opener.is_valid(url))
        return fail("invalid_args", "not a valid URL");
    if (auto opened = opener.open(url); !opened)
        return fail("io", opened.error());
    return {};
}

}
