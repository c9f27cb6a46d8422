#pragma once

// The picture scheme: qmimg://localhost/<workspace path, percent-encoded>
// answers a picture file of the workspace, and everything else with one and
// the same empty 404.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::app {

class App;
class Ws;

inline constexpr uint64_t k_qmimg_limit = 67108864;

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

// The whole answer to one request. `ws` may be null (before setup).
[[nodiscard]] SchemeResponse serve_qmimg(Ws* ws, std::string_view method, std::string_view uri);

// The empty 404 every refusal gets.
[[nodiscard]] SchemeResponse qmimg_not_found();

// Hands the request to the picture pool and returns at once; when the pool
// is full the answer is the 404, given at once on the calling thread.
void qmimg_protocol(App& app, std::string method, std::string uri, std::unique_ptr<SchemeResponder> responder);

}
