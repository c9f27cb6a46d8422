/*
 * Keeps Resolver's one-answer rule: every answer goes through send, which takes the sink out
 * before delivering, so the first answer wins. Assignment and destruction reject a call still
 * pending rather than drop it.
 */
#include "app/platform/bridge.hpp"

#include <nlohmann/json.hpp>

namespace qm::app {

Resolver& Resolver::operator=(Resolver&& other) noexcept
{
    if (this != &other) {
        if (m_sink)
            reject_plain("the command's answer was replaced unsent");
        m_sink = std::move(other.m_sink);
    }
    return *this;
}

Resolver::~Resolver()
{
    if (m_sink)
        reject_plain("the command ended without an answer");
}

void Resolver::resolve(std::string const& result_json)
{
    send("{\"ok\":" + result_json + "}");
}

void Resolver::resolve_reply(std::string reply_json)
{
    send(std::move(reply_json));
}

void Resolver::reject(std::string const& error_json)
{
    send("{\"err\":" + error_json + "}");
}

void Resolver::reject_plain(std::string const& message)
{
    // The replace handler turns invalid UTF-8 in the message into replacement characters instead
    // of throwing.
    reject(nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Resolver::send(std::string reply)
{
    // Answered once: a second answer is a bug of ours and goes nowhere.
    auto sink = std::move(m_sink);
    if (sink)
        sink->deliver(std::move(reply));
}

}
