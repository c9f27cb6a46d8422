#pragma once

// The HTTP client on libcurl: https only (redirects too), the system's CA
// store and proxy variables unless the options say otherwise.

#include <optional>
#include <string>
#include <vector>

#include "app/platform/http.hpp"

#ifndef QM_PLATFORM_LINUX
#error "app/platform/linux/ headers are for targets that link quillmere_platform_linux"
#endif

namespace qm::app {

// For tests and benchmarks: a CA file in place of the system's, curl's
// "HOST:PORT:ADDRESS:PORT" redirections, and no proxy.
struct TransportOptions {
    std::optional<std::string> ca_file;
    std::vector<std::string> connect_to;
    bool no_proxy = false;
};

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(TransportOptions options = {});

    [[nodiscard]] tl::expected<std::string, std::string> fetch(std::string const& url, size_t limit,
        std::chrono::seconds time_limit) override;
    [[nodiscard]] tl::expected<void, std::string> download(std::string const& url, uint64_t limit,
        DownloadSink& sink) override;

private:
    TransportOptions m_options;
};

}
