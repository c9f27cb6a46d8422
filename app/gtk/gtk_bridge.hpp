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

class GtkWebViews final : public WebViews, public Windows {
public:
    using CallHandler = std::function<void(BridgeCall)>;

    explicit GtkWebViews(MainThread& main);
    ~GtkWebViews() override;

    // Where every call from a page goes (the host's route_call).
    void on_call(CallHandler handler) { m_on_call = std::move(handler); }

    // Ctrl+V or Shift+Insert in a view, by the view's label; true takes the key.
    using PasteHandler = std::function<bool(std::string const& label)>;
    void on_paste_key(PasteHandler handler) { m_on_paste_key = std::move(handler); }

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
    tl::expected<void, std::string> send_input_marker(std::string const& label) override;

    bool is_web_view_window(std::string const& label) override;
    tl::expected<bool, std::string> is_maximized(std::string const& label) override;
    tl::expected<void, std::string> maximize(std::string const& label) override;
    tl::expected<void, std::string> unmaximize(std::string const& label) override;
    tl::expected<void, std::string> minimize(std::string const& label) override;
    tl::expected<void, std::string> unminimize(std::string const& label) override;
    tl::expected<bool, std::string> is_minimized(std::string const& label) override;
    tl::expected<void, std::string> show(std::string const& label) override;
    tl::expected<void, std::string> hide(std::string const& label) override;
    tl::expected<bool, std::string> is_visible(std::string const& label) override;
    tl::expected<void, std::string> focus(std::string const& label) override;
    tl::expected<void, std::string> focus_view(std::string const& label) override;
    tl::expected<void, std::string> start_dragging(std::string const& label) override;
    tl::expected<Size, std::string> outer_size(std::string const& label) override;
    tl::expected<void, std::string> move(std::string const& label, int x, int y) override;
    tl::expected<void, std::string> set_height(std::string const& label, int height) override;
    tl::expected<bool, std::string> is_active(std::string const& label) override;
    std::optional<Rect> pointer_work_area() override;
    tl::expected<void, std::string> set_theme(std::optional<Theme> theme) override;
    Theme theme() override;

    // The time of the user's last key press or click that the program saw
    // (a global shortcut, a status-bar click): the window manager grants
    // focus only to a request that carries one.
    void note_user_time(guint32 time);

    // Called by the message handler; public for its C callback.
    void receive(std::string const& label, JSCValue* message, WebKitScriptMessageReply* reply);

private:
    struct ViewEntry {
        WebKitWebView* view = nullptr;
        std::string window_label;
        GtkWindow* window = nullptr;
    };

    // The press that a page's startDragging continues.
    struct Press {
        guint button = 0;
        gint x_root = 0;
        gint y_root = 0;
        guint32 time = 0;
    };

    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static void on_view_destroyed(GtkWidget* widget, gpointer self);

    guint32 user_time(GtkWindow* window) const;
    GtkWindow* window_of(std::string const& label) const;

    MainThread& m_main;
    std::map<GtkWindow*, Press> m_presses;
    guint32 m_user_time = 0;
    CallHandler m_on_call;
    PasteHandler m_on_paste_key;
    std::map<std::string, ViewEntry> m_views;
};

}
