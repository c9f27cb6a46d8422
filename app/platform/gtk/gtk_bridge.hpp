#pragma once

// The web views and their windows, the command bridge from their pages, and
// events into them. Main thread only, except where a comment says otherwise.

#include <functional>
#include <map>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/platform/bridge.hpp"
#include "app/platform/main_thread.hpp"
#include "app/platform/views.hpp"
#include "app/platform/windows.hpp"

namespace qm::app::gtk {

// The page side of the bridge (bridge_shim.js), compiled in.
extern char const* const k_bridge_shim;

class GtkShell final : public WebViews, public Windows {
public:
    using CallHandler = std::function<void(BridgeCall)>;

    explicit GtkShell(MainThread& main);
    ~GtkShell() override;

    // Where every call from a page goes (the host's route_call).
    void on_call(CallHandler handler) { m_on_call = std::move(handler); }

    // A content manager for a new web view labelled `label`: the bridge's
    // message channel and, at document start, the shim that defines
    // window.__QM_BRIDGE__ with that label. Pass it as the view's
    // "user-content-manager" when constructing the view.
    [[nodiscard]] WebKitUserContentManager* new_content_manager(std::string const& label);

    // Registers a view under its label, in the window of `window_label`.
    void add_view(std::string const& label, WebKitWebView* view, std::string const& window_label, GtkWindow* window);
    void remove_view(std::string const& label);

    [[nodiscard]] WebKitWebView* view(std::string const& label) const;
    [[nodiscard]] GtkWindow* window(std::string const& label) const;

    tl::expected<void, std::string> deliver_event(std::string const& event, std::string const& payload_json, EventTarget const& target) override;

    tl::expected<bool, std::string> is_maximized(std::string const& label) override;
    tl::expected<void, std::string> maximize(std::string const& label) override;
    tl::expected<void, std::string> unmaximize(std::string const& label) override;
    tl::expected<void, std::string> minimize(std::string const& label) override;

    // Called by the message handler; public for its C callback.
    void receive(std::string const& label, JSCValue* message, WebKitScriptMessageReply* reply);

private:
    struct ViewEntry {
        WebKitWebView* view = nullptr;
        std::string window_label;
        GtkWindow* window = nullptr;
    };

    MainThread& m_main;
    CallHandler m_on_call;
    std::map<std::string, ViewEntry> m_views;
};

}
