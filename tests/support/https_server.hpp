/*
 * Loads a certificate and key, binds a listener to a kernel-chosen loopback port and starts one
 * thread that accepts and answers connections one after another. Tests map request paths to
 * immutable shared responses with route(); each answer counts its path and looks up its response
 * under the same mutex. An answer does the TLS handshake, reads the request head and takes the
 * path from it. It then writes the status head, waits on the response's HttpsHold if it has one,
 * and sends the body in 64 KiB pieces. The destructor cancels the shared cancellable, which
 * interrupts the accept and any pending I/O or hold wait, then joins the thread before releasing
 * the GIO objects.
 */
#pragma once

// A small HTTPS server for the updater's tests and benchmark: GIO with
// glib-networking, bound to 127.0.0.1 on a free port, one connection at a
// time on its own thread. Paths are answered from a table the test fills.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gio/gio.h>

namespace qm::test {

// Holds a response after its head until the test lets it go, so a test
// can act while a download is in flight.
class HttpsHold {
public:
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        // Wakes a waiter at once instead of at its next 50 ms timeout.
        m_changed.notify_all();
    }
    // True once released; false when `stop` says to give up first.
    template<typename Stop>
    bool wait(Stop stop)
    {
        std::unique_lock lock(m_mutex);
        while (!m_released) {
            if (stop())
                return false;
            // Waits 50 ms at a time so `stop` is asked again even if release never comes.
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

struct HttpsResponse {
    int status = 200;
    std::string body {};
    bool with_length = true;   // without it the body ends with the connection
    std::string location {};   // for redirects
    // When set, the body is sent only after the head has been flushed and the hold released.
    std::shared_ptr<HttpsHold> hold {};
};

class HttpsServer {
public:
    HttpsServer(std::string const& certificate_file, std::string const& key_file)
    {
        // Fails at construction when GIO has no TLS backend, rather than at the first handshake.
        if (!g_tls_backend_supports_tls(g_tls_backend_get_default()))
            throw std::runtime_error("no TLS backend for GIO: install glib-networking");
        GError* error = nullptr;
        m_certificate = g_tls_certificate_new_from_files(certificate_file.c_str(), key_file.c_str(), &error);
        if (!m_certificate)
            throw std::runtime_error(take(error));
        m_listener = g_socket_listener_new();
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        g_object_unref(loopback);
        GSocketAddress* bound = nullptr;
        // Port 0 lets the kernel pick; `bound` receives the address actually bound, from which the
        // port is read.
        bool added = g_socket_listener_add_address(m_listener, address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
            nullptr, reinterpret_cast<GSocketAddress**>(&bound), &error);
        g_object_unref(address);
        if (!added)
            throw std::runtime_error(take(error));
        m_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        g_object_unref(bound);
        m_cancellable = g_cancellable_new();
        m_thread = std::thread([this] { serve(); });
    }

    ~HttpsServer()
    {
        // Cancelling interrupts accept, reads, writes and hold waits in the serving thread; the
        // listener is closed only after the join, once that thread no longer uses it.
        g_cancellable_cancel(m_cancellable);
        m_thread.join();
        g_socket_listener_close(m_listener);
        g_object_unref(m_listener);
        g_object_unref(m_cancellable);
        g_object_unref(m_certificate);
    }

    HttpsServer(HttpsServer const&) = delete;
    HttpsServer& operator=(HttpsServer const&) = delete;

    [[nodiscard]] uint16_t port() const { return m_port; }

    void route(std::string const& path, HttpsResponse response)
    {
        // Stored as const and shared, so replacing a route while an answer is in flight keeps the
        // old response alive until that answer ends.
        auto shared = std::make_shared<HttpsResponse const>(std::move(response));
        std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(shared);
    }

    [[nodiscard]] size_t requests(std::string const& path) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_counts.find(path);
        // A path never requested counts 0.
        return it == m_counts.end() ? 0 : it->second;
    }

private:
    static std::string take(GError* error)
    {
        std::string text = error ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        return text;
    }

    void serve()
    {
        while (!g_cancellable_is_cancelled(m_cancellable)) {
            // Null on cancellation or an accept error; the loop condition then decides whether to
            // go on.
            GSocketConnection* connection = g_socket_listener_accept(m_listener, nullptr, m_cancellable, nullptr);
            if (!connection)
                continue;
            answer(G_IO_STREAM(connection));
            g_object_unref(connection);
        }
    }

    void answer(GIOStream* connection)
    {
        GIOStream* tls = g_tls_server_connection_new(connection, m_certificate, nullptr);
        if (!tls)
            return;
        // A client that refuses our certificate ends here.
        if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls), m_cancellable, nullptr)) {
            g_object_unref(tls);
            return;
        }
        GInputStream* in = g_io_stream_get_input_stream(tls);
        GOutputStream* out = g_io_stream_get_output_stream(tls);
        std::string request;
        char buffer[4096];
        // Reads until the blank line ending the head or 64 KiB; bytes after the head are ignored.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            gssize got = g_input_stream_read(in, buffer, sizeof buffer, m_cancellable, nullptr);
            if (got <= 0)
                break;
            request.append(buffer, size_t(got));
        }
        auto start = request.find(' ');
        auto end = request.find(' ', start + 1);
        // The path is the text between the first two spaces, e.g. "GET /a HTTP/1.1" gives "/a"; a
        // malformed head gives "", which is counted like any other path.
        std::string path = start == std::string::npos || end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
        // Shared, not copied: benchmark bodies are hundreds of MiB.
        auto found = std::make_shared<HttpsResponse const>(HttpsResponse { .status = 404, .body = "not here" });
        {
            std::lock_guard lock(m_mutex);
            // Counted even when no route matches and the default 404 is sent.
            ++m_counts[path];
            if (auto it = m_routes.find(path); it != m_routes.end())
                found = it->second;
        }
        auto const& response = *found;
        // One request per connection, hence Connection: close.
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nConnection: close\r\n";
        if (response.with_length)
            head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        if (!response.location.empty())
            head += "Location: " + response.location + "\r\n";
        head += "\r\n";
        bool sent = g_output_stream_write_all(out, head.data(), head.size(), nullptr, m_cancellable, nullptr)
            && g_output_stream_flush(out, m_cancellable, nullptr);
        if (sent && response.hold)
            sent = response.hold->wait([this] { return g_cancellable_is_cancelled(m_cancellable); });
        if (sent) {
            // In pieces, as a real server sends a large file.
            for (size_t at = 0; at < response.body.size(); at += 65536) {
                // E.g. a 150000-byte body goes out as 65536, 65536, then 18928 bytes.
                size_t length = std::min<size_t>(65536, response.body.size() - at);
                if (!g_output_stream_write_all(out, response.body.data() + at, length, nullptr, m_cancellable, nullptr))
                    break;
            }
        }
        g_io_stream_close(tls, nullptr, nullptr);
        g_object_unref(tls);
    }

    GTlsCertificate* m_certificate = nullptr;
    GSocketListener* m_listener = nullptr;
    GCancellable* m_cancellable = nullptr;
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<HttpsResponse const>> m_routes;
    std::map<std::string, size_t> m_counts;
    std::thread m_thread;
};

}
