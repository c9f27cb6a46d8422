#include "app/pictures/file_address.hpp"

#include <fmt/format.h>

#include "core/pictures.hpp"
#include "core/unicode.hpp"

namespace qm::app {

namespace {

// prefix must already be lower case; only ASCII capitals in text are folded.
bool starts_with_folded(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Every segment names something below its parent: a path that climbs or
// repeats a folder is no file manager's.
bool plain_segments(std::string_view path)
{
    // Starts after the leading slash; a trailing or doubled slash makes an empty segment and is
    // refused, e.g. /a/b/ fails after b.
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}

Result<std::string> local_file_path(std::string_view address)
{
    auto refuse = [&] { return fail("invalid_args", fmt::format("{} is not the address of a local file", quoted_form(address))); };
    if (!starts_with_folded(address, "file://"))
        return refuse();
    std::string_view rest = address.substr(7);
    size_t const slash = rest.find('/');
    if (slash == std::string_view::npos)
        return refuse();
    std::string_view const host = rest.substr(0, slash);
    // Nine characters that fold to localhost match it in any case: LOCALHOST passes, localhost.lan
    // does not.
    bool const this_machine = host.empty() || (host.size() == 9 && starts_with_folded(host, "localhost"));
    if (!this_machine)
        return refuse();
    std::string_view const encoded = rest.substr(slash);
    // Checked before decoding, so an escaped %3F stays part of a file name.
    if (encoded.find_first_of("?#") != std::string_view::npos)
        return refuse();
    auto path = strict_percent_decode(encoded);
    if (!path || path->find('\0') != std::string::npos || !plain_segments(*path))
        return refuse();
    return std::move(*path);
}

}
