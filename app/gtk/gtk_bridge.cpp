/*
 * Hosts the program's WebKitGTK views and their windows. A page's message on the "qm" channel
 * reaches receive, which reads it into a BridgeCall and hands it to the call handler; the answer
 * goes back through a ScriptReplySink that posts to the main thread. Events go the other way:
 * deliver_event calls one fixed function body in each page on the application's origin. add_view
 * also listens for input on each view, recording the last plain button press per window (for
 * start_dragging) and the last input time (for focus). Window operations find the window by its
 * window label and fail with "window not found" when none matches.
 */
#include "app/gtk/gtk_bridge.hpp"

#include <gdk/gdkx.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>


namespace qm::app::gtk {

namespace {


// The event reaches the page as three arguments, never spliced into script.
constexpr char const* k_deliver_body
    = "const deliver = window.__QM_DELIVER__;\n"
      "if (typeof deliver === \"function\") deliver(event, payload, target);\n"
      "return null;";

// The signal handler's data: the GtkWebViews to call and the label of the view whose manager it
// sits on. The connection owns it, and release_binding deletes it when the handler goes.
struct Binding {
    GtkWebViews* web_views;
    std::string label;
};

// Returning TRUE marks the message as handled. receive always builds a resolver around the reply,
// so the page is answered either at once by a rejection or later through the sink.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* binding = static_cast<Binding*>(data);
    binding->web_views->receive(binding->label, message, reply);
    return TRUE;
}

// The connection's destroy notify: frees the Binding allocated in new_content_manager.
void release_binding(gpointer data, GClosure*)
{
    delete static_cast<Binding*>(data);
}

// Answers the page on the main thread with a string the shim parses:
// {"ok": value} or {"err": value}. The string travels as the reply's error
// message, the one answer that is plain text. A reply value is a JavaScript
// value of this process, made in a virtual machine beside the engine's own; two
// machines on one thread share its interned strings, and a string interned by
// one and freed under the other corrupted the heap (the program crashed during
// exports on a busy machine). The shim tells the envelope from a real failure.
class ScriptReplySink final : public ReplySink {
public:
    // Takes a reference of its own, so the reply outlives the signal emission that brought it in;
    // the task posted by deliver drops that reference.
    ScriptReplySink(MainThread& main, WebKitScriptMessageReply* reply)
        : m_main(main)
        , m_reply(webkit_script_message_reply_ref(reply))
    {
    }

    // deliver may run off the main thread, so it only moves the reply out of the sink (leaving it
    // null) and posts; every WebKit call happens in the task on the main thread.
    void deliver(std::string reply_json) override
    {
        auto* reply = std::exchange(m_reply, nullptr);
        // After the loop has ended the page is gone as well; the reference
        // goes with the process.
        (void)m_main.post([reply, text = std::move(reply_json)]() mutable {
            webkit_script_message_reply_return_error_message(reply, text.c_str());
            // The engine holds its own copy now: the listing of 100,000 notes
            // is 50 MB a copy.
            std::string().swap(text);
            webkit_script_message_reply_unref(reply);
        });
    }

private:
    MainThread& m_main;
    // Holds a reference from construction until deliver hands it on, and is null after that.
    WebKitScriptMessageReply* m_reply;
};

// Empty unless the property exists and is a JavaScript string: a number 42 gives nullopt, not
// "42". Both the copied characters and the property value are released on every path.
std::optional<std::string> string_property(JSCValue* object, char const* name)
{
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (value && jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        text = chars;
        g_free(chars);
    }
    if (value)
        g_object_unref(value);
    return text;
}

// Only a boolean true counts; the string "true" or the number 1 gives false.
bool true_property(JSCValue* object, char const* name)
{
    JSCValue* value = jsc_value_object_get_property(object, name);
    bool yes = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value)
        g_object_unref(value);
    return yes;
}

// The input marker is a press of F24: a key no keyboard here types and
// nothing in the pages is bound to. WebKitGTK hands it to the page with the
// key code 135.
constexpr guint k_input_marker_key = GDK_KEY_F24;

// Owned by the idle source and freed by release_marker_request once the source is removed. It
// carries the label rather than the view, so a view destroyed in the meantime is simply not found.
struct MarkerRequest {
    GtkWebViews* web_views;
    std::string label;
};

// Runs once the toolkit has handed out every event it held: the marker joins
// the keys the web view still passes on to its page one at a time, behind them.
gboolean deliver_input_marker(gpointer data)
{
    // Looked up again by label, because the view may have been destroyed between send_input_marker
    // and this idle run; that gives null and no event.
    auto const* request = static_cast<MarkerRequest const*>(data);
    WebKitWebView* view = request->web_views->view(request->label);
    GtkWidget* widget = view ? GTK_WIDGET(view) : nullptr;
    // A view never realised never had a key either.
    if (!widget || !gtk_widget_get_realized(widget))
        return G_SOURCE_REMOVE;
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event holds its own reference on the GDK window, and gdk_event_free below releases it
    // together with the event.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = k_input_marker_key;
    // The keyboard of the default seat is set as the device; with no seat the event goes out
    // without one.
    if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget)))
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    (void)gtk_widget_event(widget, event);
    gdk_event_free(event);
    // One marker per request: the idle source runs once.
    return G_SOURCE_REMOVE;
}

void release_marker_request(gpointer data)
{
    delete static_cast<MarkerRequest*>(data);
}

// Completes deliver_event's asynchronous call. The body returns null, so any value is just
// released.
void finish_delivery(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value)
        g_object_unref(value);
    // A page that failed to take the event loses only that event.
    g_clear_error(&error);
}

}

GtkWebViews::GtkWebViews(MainThread& main)
    : m_main(main)
{
}

GtkWebViews::~GtkWebViews() = default;

// The caller owns the returned manager. Pages post on the handler named "qm". The detail "::qm" in
// the signal name limits the handler to that channel.
WebKitUserContentManager* GtkWebViews::new_content_manager(std::string const& label)
{
    auto* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "qm", nullptr);
    g_signal_connect_data(manager, "script-message-with-reply-received::qm", G_CALLBACK(on_script_message),
        new Binding { this, label }, release_binding, GConnectFlags(0));
    // The label is JSON-encoded, so a label main gives a call with the argument "main", and a
    // label containing a quote stays one string literal in the script.
    auto source = fmt::format("{}({});\n", k_bridge_shim, nlohmann::json(label).dump());
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager holds its own reference to the script, so the local one is dropped.
    webkit_user_script_unref(script);
    return manager;
}

// A label already present is overwritten. The signals carry this object as data, so it must
// outlive every view it connects to.
void GtkWebViews::add_view(std::string const& label, WebKitWebView* view, std::string const& window_label, GtkWindow* window)
{
    m_views[label] = ViewEntry { view, window_label, window };
    // Before the page sees them: a drag the page starts continues this press.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), this);
}

// Finds the entry by widget pointer and drops it, together with the press recorded for its
// toplevel window.
void GtkWebViews::on_view_destroyed(GtkWidget* widget, gpointer self)
{
    auto* web_views = static_cast<GtkWebViews*>(self);
    for (auto it = web_views->m_views.begin(); it != web_views->m_views.end(); ++it) {
        if (GTK_WIDGET(it->second.view) == widget) {
            web_views->m_presses.erase(it->second.window);
            web_views->m_views.erase(it);
            return;
        }
    }
}

// Only GDK_BUTTON_PRESS is stored, so double- and triple-click events leave the earlier single
// press in place. Returning FALSE lets the page receive the click as well.
gboolean GtkWebViews::on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self)
{
    auto* web_views = static_cast<GtkWebViews*>(self);
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(widget));
    if (event->type == GDK_BUTTON_PRESS) {
        web_views->m_presses[window] = Press { event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time };
    }
    web_views->note_user_time(event->time);
    return FALSE;
}

gboolean GtkWebViews::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self)
{
    auto* web_views = static_cast<GtkWebViews*>(self);
    web_views->note_user_time(event->time);
    // The default modifier mask drops lock keys, so Caps Lock or Num Lock does not stop a match.
    // The test is for equality, so Ctrl+Shift+V has Control and Shift set and is not paste.
    auto const modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    bool const paste = (modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V))
        || (modifiers == GDK_SHIFT_MASK && (event->keyval == GDK_KEY_Insert || event->keyval == GDK_KEY_KP_Insert));
    if (!paste || !web_views->m_on_paste_key)
        return FALSE;
    for (auto const& [label, entry] : web_views->m_views) {
        if (GTK_WIDGET(entry.view) == widget)
            return web_views->m_on_paste_key(label) ? TRUE : FALSE;
    }
    return FALSE;
}

// GDK_CURRENT_TIME is zero and carries no real timestamp, so it never replaces a real one; once
// any real time is seen, m_user_time stays non-zero.
void GtkWebViews::note_user_time(guint32 time)
{
    if (time != GDK_CURRENT_TIME)
        m_user_time = time;
}

// The last real input time when there is one; otherwise the X server's current time for a realised
// X11 window; otherwise GDK_CURRENT_TIME, as on Wayland or for a window not yet realised.
guint32 GtkWebViews::user_time(GtkWindow* window) const
{
    if (m_user_time != 0)
        return m_user_time;
    // No input seen yet: a fresh server time is accepted where
    // GDK_CURRENT_TIME may be refused.
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (native && GDK_IS_X11_WINDOW(native))
        return gdk_x11_get_server_time(native);
    return GDK_CURRENT_TIME;
}

// Drops only the entry; the press recorded for its window stays.
void GtkWebViews::remove_view(std::string const& label)
{
    m_views.erase(label);
}

WebKitWebView* GtkWebViews::view(std::string const& label) const
{
    auto it = m_views.find(label);
    return it == m_views.end() ? nullptr : it->second.view;
}

GtkWindow* GtkWebViews::window(std::string const& label) const
{
    return window_of(label);
}

// Matches the window label, not the view label, and returns the first match in label order. For
// example, views "main" and "side" that both name window "main" give the same window for "main".
GtkWindow* GtkWebViews::window_of(std::string const& label) const
{
    for (auto const& [view_label, entry] : m_views) {
        if (entry.window_label == label)
            return entry.window;
    }
    return nullptr;
}

// The resolver is built first, so every path below can answer the page. A message must be an
// object with a string name and a kind of "invoke" or "builtin"; anything else is rejected.
void GtkWebViews::receive(std::string const& label, JSCValue* message, WebKitScriptMessageReply* reply)
{
    BridgeCall call;
    call.resolver = Resolver(std::make_unique<ScriptReplySink>(m_main, reply));
    auto name = jsc_value_is_object(message) ? string_property(message, "name") : std::nullopt;
    auto kind = jsc_value_is_object(message) ? string_property(message, "kind") : std::nullopt;
    if (!name || !kind || (*kind != "invoke" && *kind != "builtin")) {
        call.resolver.reject_plain("the bridge received a message it cannot read");
        return;
    }
    call.kind = *kind == "builtin" ? BridgeCall::Kind::Builtin : BridgeCall::Kind::Command;
    call.name = std::move(*name);
    // With raw set, the payload is RawBytes; otherwise it is the JSON text in "payload", or "null"
    // when that property is missing or not a string.
    if (true_property(message, "raw")) {
        call.payload = RawBytes {};
    } else {
        call.payload = string_property(message, "payload").value_or("null");
    }
    call.view_label = label;
    if (auto it = m_views.find(label); it != m_views.end()) {
        auto const& entry = it->second;
        char const* uri = webkit_web_view_get_uri(entry.view);
        call.page_uri = uri ? uri : "";
        call.window_label = entry.window_label;
        // The count includes this view itself. One view alone in its window gives 1 and true; two
        // views sharing a window give 2 and false.
        size_t sharing = 0;
        for (auto const& [other_label, other] : m_views)
            sharing += other.window == entry.window ? 1 : 0;
        call.alone_in_window = sharing == 1;
    } else {
        // A view the program does not know has no page it trusts.
        call.page_uri.clear();
    }
    // Checked after parsing, so even a well-formed call is rejected while no handler is set.
    if (!m_on_call) {
        call.resolver.reject_plain("the host is not ready");
        return;
    }
    m_on_call(std::move(call));
}

// Sends to every registered view whose URI starts with the application's origin, whatever the
// target. The target label (an empty string when unset) goes to the page as the third argument,
// and the payload stays JSON text. Succeeds even when no view qualifies.
tl::expected<void, std::string> GtkWebViews::deliver_event(std::string const& event, std::string const& payload_json, EventTarget const& target)
{
    for (auto const& [label, entry] : m_views) {
        char const* uri = webkit_web_view_get_uri(entry.view);
        // A page off the application's origin never sees workspace events.
        if (!uri || !std::string_view(uri).starts_with(k_app_origin))
            continue;
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
        g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
        g_variant_builder_add(&arguments, "{sv}", "target", g_variant_new_string(target.label.value_or("").c_str()));
        // The builder's floating GVariant is consumed by the call, so nothing is freed here.
        webkit_web_view_call_async_javascript_function(entry.view, k_deliver_body, -1, g_variant_builder_end(&arguments),
            nullptr, nullptr, nullptr, finish_delivery, nullptr);
    }
    return {};
}

// Fails only when the label names no view. The key itself is sent later from an idle callback.
tl::expected<void, std::string> GtkWebViews::send_input_marker(std::string const& label)
{
    WebKitWebView* target = view(label);
    if (!target)
        return tl::unexpected(fmt::format("web view not found: {}", label));
    // Every event the display server sent before now is read into the
    // toolkit's queue; the toolkit hands its events out before an idle
    // callback runs (theirs is the higher priority), and the marker follows.
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(target)));
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver_input_marker, new MarkerRequest { this, label }, release_marker_request);
    return {};
}

// True only when the label names a view registered under its own label as window label, with a
// window, and no other view shares that window. With "main" and "panel" both in window "main",
// "main" gives false.
bool GtkWebViews::is_web_view_window(std::string const& label)
{
    auto it = m_views.find(label);
    if (it == m_views.end() || it->second.window_label != label || !it->second.window)
        return false;
    for (auto const& [other_label, other] : m_views) {
        if (other.window == it->second.window && other_label != label)
            return false;
    }
    return true;
}

namespace {

// Turns a null window into the error "window not found: <label>", which the window operations
// below return.
tl::expected<GtkWindow*, std::string> found(GtkWindow* window, std::string const& label)
{
    if (!window)
        return tl::unexpected(fmt::format("window not found: {}", label));
    return window;
}

}

tl::expected<bool, std::string> GtkWebViews::is_maximized(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    return gtk_window_is_maximized(*window) != FALSE;
}

tl::expected<void, std::string> GtkWebViews::maximize(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    gtk_window_maximize(*window);
    return {};
}

tl::expected<void, std::string> GtkWebViews::unmaximize(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    gtk_window_unmaximize(*window);
    return {};
}

tl::expected<void, std::string> GtkWebViews::minimize(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    gtk_window_iconify(*window);
    return {};
}

tl::expected<void, std::string> GtkWebViews::unminimize(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    gtk_window_deiconify(*window);
    return {};
}

// Reads the iconified flag from the GDK window, so a window never realised reports false.
tl::expected<bool, std::string> GtkWebViews::is_minimized(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(*window));
    return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

tl::expected<void, std::string> GtkWebViews::show(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    gtk_widget_show(GTK_WIDGET(*window));
    return {};
}

tl::expected<void, std::string> GtkWebViews::hide(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    gtk_widget_hide(GTK_WIDGET(*window));
    return {};
}

tl::expected<bool, std::string> GtkWebViews::is_visible(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    return gtk_widget_get_visible(GTK_WIDGET(*window)) != FALSE;
}

// Presents with the user time so the window manager grants focus instead of refusing a request
// without a timestamp.
tl::expected<void, std::string> GtkWebViews::focus(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    gtk_window_present_with_time(*window, user_time(*window));
    return {};
}

tl::expected<void, std::string> GtkWebViews::focus_view(std::string const& label)
{
    auto* found_view = view(label);
    if (!found_view)
        return tl::unexpected(fmt::format("web view not found: {}", label));
    gtk_widget_grab_focus(GTK_WIDGET(found_view));
    return {};
}

// Continues the last plain press recorded in this window, with that press's button, root position
// and time. There is no press until a button has gone down in one of the window's views, and then
// it fails.
tl::expected<void, std::string> GtkWebViews::start_dragging(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    auto press = m_presses.find(*window);
    if (press == m_presses.end())
        return tl::unexpected(std::string("no pointer button is down"));
    gtk_window_begin_move_drag(*window, static_cast<gint>(press->second.button), press->second.x_root, press->second.y_root, press->second.time);
    return {};
}

// A visible, realised window gives its frame extents, decorations included; otherwise the size GTK
// reports for the window.
tl::expected<Size, std::string> GtkWebViews::outer_size(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(*window));
    if (native && gtk_widget_get_visible(GTK_WIDGET(*window))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(native, &frame);
        return Size { frame.width, frame.height };
    }
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(*window, &width, &height);
    return Size { width, height };
}

tl::expected<void, std::string> GtkWebViews::move(std::string const& label, int x, int y)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    gtk_window_move(*window, x, y);
    return {};
}

tl::expected<void, std::string> GtkWebViews::set_height(std::string const& label, int height)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    // A window that is not resizable keeps its size request, so the request
    // changes first; the default north-west gravity keeps the top edge.
    gint width = 0;
    gint current = 0;
    gtk_window_get_size(*window, &width, &current);
    gtk_widget_set_size_request(GTK_WIDGET(*window), width, height);
    gtk_window_resize(*window, width, height);
    return {};
}

tl::expected<bool, std::string> GtkWebViews::is_active(std::string const& label)
{
    auto window = found(window_of(label), label);
    if (!window)
        return tl::unexpected(window.error());
    return gtk_window_is_active(*window) != FALSE;
}

// Prefers the monitor under the pointer, then the primary monitor, then the first monitor. Gives
// nothing when there is no display or no monitor. The work area leaves out the space the desktop
// reserves.
std::optional<Rect> GtkWebViews::pointer_work_area()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
        if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
            gint x = 0;
            gint y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
    }
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return Rect { area.x, area.y, area.width, area.height };
}

// nullopt resets the dark preference to the desktop default instead of forcing light.
tl::expected<void, std::string> GtkWebViews::set_theme(std::optional<Theme> theme)
{
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return tl::unexpected(std::string("no desktop settings"));
    if (theme)
        g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Theme::Dark ? TRUE : FALSE, nullptr);
    else
        gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    return {};
}

// Dark when the application prefers dark or the theme name ends in "-dark" (for example
// "Adwaita-dark"); Light when no settings exist.
Theme GtkWebViews::theme()
{
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return Theme::Light;
    gboolean dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
    bool dark_theme = dark || (name && g_str_has_suffix(name, "-dark"));
    g_free(name);
    return dark_theme ? Theme::Dark : Theme::Light;
}

}
