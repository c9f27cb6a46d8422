#pragma once

// One command call from a page, as the platform's bridge hands it to the host.
// The host answers through the call's Resolver exactly once, from any thread;
// the platform carries the answer back to the page on the main thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace qm::app {

// Where the application's own pages are served from; the host answers only
// pages under it.
inline constexpr std::string_view k_app_origin = "qmapp://localhost/";

// Receives the single answer of a call: the JSON text {"ok": value} or
// {"err": value}. Called once, on any thread.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void deliver(std::string reply_json) = 0;
};

class Resolver {
public:
    Resolver() = default;
    explicit Resolver(std::unique_ptr<ReplySink> sink)
        : m_sink(std::move(sink))
    {
    }
    Resolver(Resolver&&) noexcept = default;
    Resolver& operator=(Resolver&& other) noexcept;
    Resolver(Resolver const&) = delete;
    Resolver& operator=(Resolver const&) = delete;
    // A resolver dropped unanswered rejects its call with a plain string, so
    // no page promise ever hangs.
    ~Resolver();

    // `result_json` is compact JSON text; the page's call resolves with its value.
    void resolve(std::string const& result_json);
    // The whole reply {"ok": value}, written by the caller (see reply_prefix): an
    // answer that grows with the library is not copied once more to be wrapped.
    void resolve_reply(std::string reply_json);
    static constexpr std::string_view reply_prefix = "{\"ok\":";
    // `error_json` is JSON text; the page's call rejects with its value.
    void reject(std::string const& error_json);
    // Rejects with a plain JSON string: the shell's own refusals.
    void reject_plain(std::string const& message);

    [[nodiscard]] bool answered() const { return m_sink == nullptr; }

private:
    void send(std::string reply);

    std::unique_ptr<ReplySink> m_sink;
};

// The bytes of a payload the page sent as binary data. No command reads them.
struct RawBytes {
    size_t size = 0;
};

// JSON text exactly as the page serialised it (parsed by the host, off the
// main thread), or raw bytes.
using Payload = std::variant<std::string, RawBytes>;

struct BridgeCall {
    enum class Kind {
        Command, // one of the application's commands, matched by name
        Builtin, // one of the shell's own commands, gated by the window's capability
    };

    Kind kind = Kind::Command;
    std::string name;
    Payload payload = std::string("{}");
    std::string view_label;   // the calling web view
    std::string window_label; // the window holding it; empty when none
    bool alone_in_window = true;
    std::string page_uri; // the calling view's current URI
    Resolver resolver;
};

}
