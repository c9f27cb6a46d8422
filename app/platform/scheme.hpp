#pragma once

// The answer to one request of a page for a custom-scheme resource (the
// picture scheme), as the host gives it and the platform serves it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::app {

struct SchemeResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    [[nodiscard]] std::string const* header(std::string_view name) const;
};

// Receives the one answer of a scheme request; any thread.
class SchemeResponder {
public:
    virtual ~SchemeResponder() = default;
    virtual void respond(SchemeResponse response) = 0;
};

}
