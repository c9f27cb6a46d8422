#pragma once

// Driving a real WebKitWebView from a display test: the main loop runs until a
// condition holds, and script runs in the page with its answer read back.

#include <chrono>
#include <memory>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace qm::test {

// Iterates the main loop until the condition holds or the limit passes.
template<typename Condition>
bool run_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

// Runs an async function body in the page and returns what it returns, as text.
// The answer is shared with the callback: one that arrives after the wait gave
// up writes into it, not into a stack frame that is gone.
inline std::string js(WebKitWebView* view, std::string const& body)
{
    struct Outcome {
        bool done = false;
        std::string text;
    };
    auto outcome = std::make_shared<Outcome>();
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Outcome>> held(static_cast<std::shared_ptr<Outcome>*>(data));
            auto& outcome = **held;
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (error) {
                outcome.text = std::string("script error: ") + error->message;
                g_error_free(error);
            } else {
                char* text = jsc_value_to_string(value);
                outcome.text = text;
                g_free(text);
                g_object_unref(value);
            }
            outcome.done = true;
        },
        new std::shared_ptr<Outcome>(outcome));
    EXPECT_TRUE(run_until([&] { return outcome->done; }));
    return outcome->text;
}

// What a page's invoke settles with: {"ok": value} or {"err": value}.
inline nlohmann::json invoke(WebKitWebView* view, std::string const& name, std::string const& payload_js = "undefined")
{
    auto text = js(view, "try { const value = await window.__QM_BRIDGE__.invoke(" + nlohmann::json(name).dump() + ", "
            + payload_js + "); return JSON.stringify({ ok: value === undefined ? null : value }); }"
                           " catch (error) { return JSON.stringify({ err: error }); }");
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << text;
    return parsed;
}

}
