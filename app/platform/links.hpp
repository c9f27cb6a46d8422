#pragma once

#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// Hands links to the desktop's default application for them. Any thread.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;

    // Whether `url` is a well-formed URI the desktop can be handed.
    [[nodiscard]] virtual bool is_valid(std::string const& url) = 0;
    // Opens it; failure carries the desktop's text.
    virtual tl::expected<void, std::string> open(std::string const& url) = 0;
};

}
