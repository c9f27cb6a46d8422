/*
 * Implements HttpClient with one libcurl easy handle per request. fetch and download both go
 * through perform. perform resolves the proxy with GIO's resolver, sets up an https-only transfer
 * with peer and host verification, and runs it synchronously. The two differ in their limits
 * callback and in where on_data puts the bytes: a string for fetch, a DownloadSink for download.
 * Size limits are enforced by curl's maximum file size and by counting bytes in on_data. A refusal
 * recorded there takes precedence over curl's own error.
 */
#include "app/platform/linux/curl_http.hpp"

#include <memory>

#include <algorithm>
#include <array>

#include <curl/curl.h>
#include <fmt/format.h>
#include <gio/gio.h>

namespace qm::app {

namespace {

constexpr long k_connect_seconds = 20;
constexpr long k_low_speed_bytes = 1024;
constexpr long k_low_speed_seconds = 60;
constexpr long k_max_redirects = 5;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// curl_global_init runs once, on the first call; initialising the function-local static is
// thread-safe. A failure is remembered, and every later request fails.
bool global_ready()
{
    static bool const ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// What the write callback sees: the sink, or a string to fill.
struct Transfer {
    CURL* easy = nullptr;
    uint64_t limit = 0;
    uint64_t received = 0;
    std::string* body = nullptr;
    DownloadSink* sink = nullptr;
    // Makes sink->start run exactly once, before the first chunk reaches the sink.
    bool started = false;
    // Text from the size check or the sink's refusal; perform reports it instead of curl's generic
    // write error.
    std::optional<std::string> refusal;
};

// curl's write callback; the size argument is always 1, so it is ignored. Example: with limit 100
// and 90 received, a 20-byte chunk is refused because 20 > 10. received never exceeds limit, so
// the subtraction cannot wrap.
size_t on_data(char* data, size_t, size_t length, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (length > transfer.limit - transfer.received) {
        transfer.refusal = fmt::format("the download is larger than {} bytes", transfer.limit);
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.received += length;
    if (transfer.body) {
        transfer.body->append(data, length);
        return length;
    }
    if (!transfer.started) {
        transfer.started = true;
        // Stays -1 when no length is known, which becomes nullopt.
        curl_off_t total = -1;
        curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        transfer.sink->start(total >= 0 ? std::optional<uint64_t>(uint64_t(total)) : std::nullopt);
    }
    if (auto taken = transfer.sink->chunk({ reinterpret_cast<uint8_t const*>(data), length }); !taken) {
        transfer.refusal = taken.error();
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

}

tl::expected<std::string, std::string> proxy_for(GProxyResolver* resolver, std::string const& url)
{
    static constexpr std::array<std::string_view, 6> k_usable = { "http", "https", "socks4", "socks4a", "socks5", "socks5h" };
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
    if (!proxies) {
        auto text = fmt::format("the system's proxy settings could not be read: {}", error ? error->message : "no answer");
        g_clear_error(&error);
        return tl::unexpected(text);
    }
    std::optional<std::string> chosen;
    std::string offered;
    for (gchar** proxy = proxies; *proxy && !chosen; ++proxy) {
        std::string_view text = *proxy;
        // Without "://", find returns npos and the whole text becomes the scheme, which matches no
        // usable entry.
        auto scheme = text.substr(0, text.find("://"));
        if (text == "direct://")
            chosen = "";
        else if (std::find(k_usable.begin(), k_usable.end(), scheme) != k_usable.end())
            chosen = std::string(text);
        else
            offered += (offered.empty() ? "" : ", ") + std::string(text);
    }
    g_strfreev(proxies);
    if (!chosen)
        return tl::unexpected(fmt::format("no proxy the system names can be used: {}", offered));
    return *chosen;
}

CurlHttpClient::CurlHttpClient(TransportOptions options)
    : m_options(std::move(options))
{
}

namespace {

// limits runs after the common options are set, so a caller can add to them or override them.
tl::expected<void, std::string> perform(TransportOptions const& options, std::string const& url, Transfer& transfer,
    std::function<void(CURL*)> const& limits)
{
    if (!global_ready())
        return tl::unexpected(std::string("the network library could not start"));
    std::string proxy;
    if (!options.no_proxy) {
        // Without an explicit resolver, GIO's default resolver is used, which follows the
        // desktop's proxy settings.
        auto named = proxy_for(options.proxy_resolver ? options.proxy_resolver : g_proxy_resolver_get_default(), url);
        if (!named)
            return tl::unexpected(named.error());
        proxy = std::move(*named);
    }
    Easy easy(curl_easy_init());
    if (!easy)
        return tl::unexpected(std::string("the network library could not start"));
    transfer.easy = easy.get();
    // curl writes into this buffer during curl_easy_perform, so it must live on this frame
    // alongside the handle.
    char error[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    // Stops curl from using signals for timeouts, which libcurl requires in a multi-threaded
    // process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, k_max_redirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Quillmere updater");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    // Lets curl refuse early when the server announces a larger length; on_data catches responses
    // that do not announce one.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(transfer.limit));
    if (options.ca_file)
        curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str());
    // The system's answer alone decides, over curl's reading of the
    // environment: "" is a direct connection, and no host is excepted.
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    // "*" exempts every host when the connection is direct; "" exempts none when a proxy is used.
    curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.empty() ? "*" : "");
    List connect_to;
    for (auto const& entry : options.connect_to)
        connect_to.reset(curl_slist_append(connect_to.release(), entry.c_str()));
    if (connect_to)
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, connect_to.get());
    limits(e);

    CURLcode code = curl_easy_perform(e);
    // A refusal recorded by on_data wins over the generic write error curl reports for it.
    if (transfer.refusal)
        return tl::unexpected(*transfer.refusal);
    if (code == CURLE_FILESIZE_EXCEEDED)
        return tl::unexpected(fmt::format("the download is larger than {} bytes", transfer.limit));
    if (code != CURLE_OK)
        return tl::unexpected(fmt::format("the update server could not be reached: {}", error[0] ? error : curl_easy_strerror(code)));
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // With FAILONERROR, statuses of 400 and above already fail as curl errors; this catches any
    // other final status outside 2xx.
    if (status < 200 || status > 299)
        return tl::unexpected(fmt::format("the update server answered HTTP {}", status));
    return {};
}

}

tl::expected<std::string, std::string> CurlHttpClient::fetch(std::string const& url, size_t limit, std::chrono::seconds time_limit)
{
    std::string body;
    Transfer transfer;
    transfer.limit = limit;
    transfer.body = &body;
    // The time limit covers the whole transfer and is passed to curl in milliseconds.
    auto done = perform(m_options, url, transfer, [&](CURL* e) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::chrono::milliseconds(time_limit).count()));
        // Error pages are not the document: their bodies are not kept.
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    });
    if (!done)
        return tl::unexpected(done.error());
    return body;
}

// No overall timeout: the transfer is aborted only if connecting takes over 20 seconds or the
// speed stays below 1024 bytes per second for 60 seconds.
tl::expected<void, std::string> CurlHttpClient::download(std::string const& url, uint64_t limit, DownloadSink& sink)
{
    Transfer transfer;
    transfer.limit = limit;
    transfer.sink = &sink;
    return perform(m_options, url, transfer, [](CURL* e) {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, k_connect_seconds);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, k_low_speed_bytes);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, k_low_speed_seconds);
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    });
}

}
