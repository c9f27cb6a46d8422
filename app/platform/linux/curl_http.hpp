#pragma once

// The HTTP client on libcurl: https only (redirects too), the system's CA
// store, and for each URL the proxy the system's settings name for it,
// unless the options say otherwise.

#include <optional>
#include <string>
#include <vector>

#include "app/platform/http.hpp"

using GProxyResolver = struct _GProxyResolver;

#ifndef QM_PLATFORM_LINUX
#error "app/platform/linux/ headers are for targets that link quillmere_platform_linux"
#endif

namespace qm::app {

// For tests and benchmarks: a CA file in place of the system's, curl's
// "HOST:PORT:ADDRESS:PORT" redirections, no proxy, or another resolver of
// proxies than GIO's default (which follows the desktop's proxy settings and
// without them the environment's variables). The resolver must outlive the
// client.
struct TransportOptions {
    std::optional<std::string> ca_file;
    std::vector<std::string> connect_to;
    bool no_proxy = false;
    GProxyResolver* proxy_resolver = nullptr;
};

// The proxy GIO's `resolver` names first for `url` in the words libcurl
// takes ("http://host:port", "socks5://host:port"), "" for a direct
// connection; proxies libcurl cannot use are passed over.
[[nodiscard]] tl::expected<std::string, std::string> proxy_for(GProxyResolver* resolver, std::string const& url);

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
