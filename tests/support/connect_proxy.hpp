/*
 * Binds a listening socket to a kernel-chosen loopback port, reads that port back and starts one
 * accepting thread. Each accepted client gets its own thread that reads the request head, records
 * the CONNECT target under the mutex, connects to the fixed target port and answers 200 or 502. On
 * 200 the thread relays bytes between the two sockets. The destructor sets the stop flag and shuts
 * the listener down, which ends the accept loop. It then joins the accepting thread before the
 * relay threads, so the list of relay threads no longer changes while it is walked.
 */
#pragma once

// A small HTTP proxy for tests: it answers CONNECT on 127.0.0.1, notes the
// target asked for, and joins the client to one local port whatever the
// target was, relaying bytes both ways until either side closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

class ConnectProxy {
public:
    explicit ConnectProxy(uint16_t target_port)
        : m_target_port(target_port)
    {
        // Port 0 lets the kernel choose a free port; getsockname below reads which one.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 16) != 0)
            throw std::runtime_error("the test proxy cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { accept_all(); });
    }
    ~ConnectProxy()
    {
        // shutdown wakes the accept4 blocked in the other thread, which then returns negative and
        // ends the loop; relays notice m_stop within one 100 ms poll.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        for (auto& relay : m_relays)
            relay.join();
        ::close(m_listener);
    }
    ConnectProxy(ConnectProxy const&) = delete;
    ConnectProxy& operator=(ConnectProxy const&) = delete;

    uint16_t port() const { return m_port; }
    // The CONNECT targets asked for so far, "host:port" each.
    std::vector<std::string> targets() const
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

private:
    static sockaddr_in loopback(uint16_t port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void accept_all()
    {
        while (!m_stop) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            m_relays.emplace_back([this, client] { serve(client); });
        }
    }

    void serve(int client)
    {
        std::string head;
        char byte = 0;
        // Read one byte at a time so nothing past the blank line is taken from the client before
        // relaying; stops at 8192 bytes or when the read fails.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && ::read(client, &byte, 1) == 1)
            head.push_back(byte);
        int server = -1;
        if (head.rfind("CONNECT ", 0) == 0) {
            {
                std::lock_guard lock(m_mutex);
                // The target is the text between "CONNECT " and the next space, e.g. "CONNECT
                // example.org:443 HTTP/1.1" records "example.org:443".
                m_targets.push_back(head.substr(8, head.find(' ', 8) - 8));
            }
            server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopback(m_target_port);
            if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(server);
                server = -1;
            }
        }
        // A failed connect, or a head that is not CONNECT, leaves server at -1 and gets 502.
        std::string answer = server >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
        if (::write(client, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) && server >= 0)
            relay(client, server);
        if (server >= 0)
            ::close(server);
        ::close(client);
    }

    void relay(int a, int b)
    {
        pollfd fds[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
        char buffer[16384];
        while (!m_stop) {
            // The 100 ms timeout makes the loop recheck m_stop even when neither side sends
            // anything.
            if (::poll(fds, 2, 100) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or error also leads to a read, which returns 0 or fails and ends the
                // relay.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0)
                    return;
                // Writes may be partial, so this continues from `sent` until all `got` bytes reach
                // the other side.
                for (ssize_t sent = 0; sent < got;) {
                    ssize_t n = ::write(fds[1 - i].fd, buffer + sent, static_cast<size_t>(got - sent));
                    if (n <= 0)
                        return;
                    sent += n;
                }
            }
        }
    }

    uint16_t m_target_port;
    uint16_t m_port = 0;
    int m_listener = -1;
    // Atomic because the destructor sets it while the accept and relay threads read it.
    std::atomic<bool> m_stop { false };
    // Mutable so the const targets() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::vector<std::thread> m_relays; // only the accepting thread adds, before the destructor joins it
    std::thread m_thread;
};

}
