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

#include "app/platform/scheme.hpp"

namespace qm::app {

class App;
class Ws;

inline constexpr uint64_t k_qmimg_limit = 67108864;

// The whole answer to one request. `ws` may be null (before setup).
[[nodiscard]] SchemeResponse serve_qmimg(Ws* ws, std::string_view method, std::string_view uri);

// The empty 404 every refusal gets.
[[nodiscard]] SchemeResponse qmimg_not_found();

// Hands the request to the picture pool and returns at once; when the pool
// is full the answer is the 404, given at once on the calling thread.
void qmimg_protocol(App& app, std::string method, std::string uri, std::unique_ptr<SchemeResponder> responder);

}
