#pragma once

// HTTPS requests for the updater. Errors are display texts; the caller
// wraps them in its own code.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// The body arrives in chunks; the first call says the expected length (the
// Content-Length, when the server gives one). Answering false ends the
// download with that refusal's text.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    virtual void start(std::optional<uint64_t> total) = 0;
    [[nodiscard]] virtual tl::expected<void, std::string> chunk(std::span<uint8_t const> bytes) = 0;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;

    // A small document, whole: refused above `limit` bytes or after
    // `time_limit` in all. Only https, also across redirects.
    [[nodiscard]] virtual tl::expected<std::string, std::string> fetch(std::string const& url, size_t limit,
        std::chrono::seconds time_limit) = 0;

    // A large file, streamed: a time limit on connecting and a floor on the
    // speed, none on the whole; refused above `limit` bytes.
    [[nodiscard]] virtual tl::expected<void, std::string> download(std::string const& url, uint64_t limit,
        DownloadSink& sink) = 0;
};

}
