/*
 * Serves the packaged pages and pictures to WebKit through two custom URI schemes and builds the
 * web views that load them. PageHost makes one web context, registers qmapp and qmimg with itself
 * as callback data, and marks both schemes secure and CORS-enabled. The free functions
 * page_request and picture_request route WebKit's calls back to serve_page and serve_picture.
 * Pages are answered at once from the resource bundle. Pictures go to the handler set by
 * on_picture through a RequestResponder, which posts the answer back to the main thread. Every
 * view gets a policy handler that keeps navigation within k_app_origin and refuses new windows.
 */
#include "app/gtk/gtk_pages.hpp"

#include <libsoup/soup.h>

#include "app/platform/bridge.hpp"

// glib-compile-resources --manual-register
extern "C" GResource* quillmere_pages_get_resource(void);
extern "C" void quillmere_pages_register_resource(void);

namespace qm::app::gtk {

namespace {


// WebKit's C callback for the qmapp scheme; `self` is the PageHost registered in its constructor.
void page_request(WebKitURISchemeRequest* request, gpointer self)
{
    static_cast<PageHost*>(self)->serve_page(request);
}

// WebKit's C callback for the qmimg scheme, routed the same way to serve_picture.
void picture_request(WebKitURISchemeRequest* request, gpointer self)
{
    static_cast<PageHost*>(self)->serve_picture(request);
}

// Nothing leaves the application's pages: no navigation elsewhere, no new
// windows. Links open through the open_link command instead.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // Navigation is used only when the request's URI starts with k_app_origin; a missing request
    // or URI is ignored. Returning TRUE marks the decision as handled, while other decision types
    // return FALSE so WebKit applies its default.
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* request = webkit_navigation_action_get_request(action);
        char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri && std::string_view(uri).starts_with(k_app_origin))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

// Returning null from the create signal means no view was made, so a page's request for a new view
// produces nothing, alongside the new-window ignore in decide_policy.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

// The picture's answer, handed back to the main thread where WebKit wants it.
class RequestResponder final : public SchemeResponder {
public:
    // Takes its own reference to the request so it stays valid after WebKit's callback returns;
    // `unanswered` is the answer sent if the responder is destroyed before respond is called.
    RequestResponder(MainThread& main, WebKitURISchemeRequest* request, SchemeResponse unanswered)
        : m_main(main)
        , m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)))
        , m_unanswered(std::move(unanswered))
    {
    }
    ~RequestResponder() override
    {
        // Unanswered: the request still ends, as the host's one refusal.
        if (m_request)
            respond(std::move(m_unanswered));
    }

    void respond(SchemeResponse response) override
    {
        // Swapping in null makes respond act at most once: a second call, or the destructor after
        // a call, finds nothing and returns.
        auto* request = std::exchange(m_request, nullptr);
        if (!request)
            return;
        // The request reference moves into the posted task, which finishes the request and then
        // drops the reference, both on the main thread.
        bool posted = m_main.post([request, response = std::move(response)] {
            finish_scheme_request(request, response);
            g_object_unref(request);
        });
        // After the loop has ended the page is gone; the reference goes with the process.
        (void)posted;
    }

private:
    MainThread& m_main;
    WebKitURISchemeRequest* m_request;
    SchemeResponse m_unanswered;
};

}

GResource* packaged_pages()
{
    // The function-local static registers the bundle on the first call only, and every later call
    // returns the same pointer; C++ makes this first initialisation thread-safe.
    static GResource* const pages = [] {
        quillmere_pages_register_resource();
        return quillmere_pages_get_resource();
    }();
    return pages;
}

std::string page_content_type(std::string const& path)
{
    // Entries are tried in order and the first suffix match wins, e.g. "app.mjs" gives
    // "text/javascript; charset=utf-8". The match is case-sensitive, so "INDEX.HTML" or a path
    // matching no entry falls through to application/octet-stream.
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        { ".html", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".mjs", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".json", "application/json" },
        { ".map", "application/json" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".ico", "image/x-icon" },
        { ".woff2", "font/woff2" },
        { ".woff", "font/woff" },
        { ".ttf", "font/ttf" },
        { ".txt", "text/plain; charset=utf-8" },
        { ".wasm", "application/wasm" },
    };
    for (auto [extension, type] : types) {
        if (std::string_view(path).ends_with(extension))
            return std::string(type);
    }
    return "application/octet-stream";
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse const& response)
{
    // The body is copied into GBytes and the stream holds its own reference, so the local
    // references are dropped at once; the length given to WebKit is the byte count, 0 for an empty
    // body.
    GBytes* body = g_bytes_new(response.body.data(), response.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
    g_object_unref(stream);
    // The reason phrase is "OK" for 200 and "Not Found" for every other status.
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), response.status == 200 ? "OK" : "Not Found");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // Content-Type is also set on the response itself, besides the header list; if it appears
        // twice, the last value is the one set.
        if (name == "Content-Type")
            webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
}

PageHost::PageHost(GtkWebViews& web_views, MainThread& main, GResource* pages, std::string csp, std::optional<std::string> data_dir)
    : m_web_views(web_views)
    , m_main(main)
    , m_pages(pages)
    , m_csp(std::move(csp))
{
    // With a data directory, storage lives there and the cache in its "cache" subfolder; without
    // one, an ephemeral manager keeps nothing on disk.
    WebKitWebsiteDataManager* data = nullptr;
    if (data_dir) {
        data = webkit_website_data_manager_new("base-data-directory", data_dir->c_str(), "base-cache-directory",
            (*data_dir + "/cache").c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    m_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // `this` is passed as user data with no destroy notify, so the host must stay where it is
    // while the context lives; copying is deleted and ~PageHost drops the context.
    webkit_web_context_register_uri_scheme(m_context, "qmapp", page_request, this, nullptr);
    webkit_web_context_register_uri_scheme(m_context, "qmimg", picture_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(m_context);
    // Both schemes are marked secure and CORS-enabled, so pages on one can load and fetch from the
    // other.
    for (char const* scheme : { "qmapp", "qmimg" }) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

PageHost::~PageHost()
{
    g_object_unref(m_context);
}

WebKitWebView* PageHost::new_view(std::string const& label, GtkWindow* window, std::string const& page,
    std::function<void(WebKitWebView*)> const& prepare)
{
    // The view takes its own reference to the manager, so the one from new_content_manager is
    // released right after construction.
    auto* manager = m_web_views.new_content_manager(label);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
    auto* settings = webkit_web_view_get_settings(view);
    // Developer tools are off and scripts cannot open windows on their own, on top of the policy
    // and create handlers.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    m_web_views.add_view(label, view, label, window);
    if (prepare)
        prepare(view);
    auto uri = std::string(k_app_origin) + page;
    webkit_web_view_load_uri(view, uri.c_str());
    return view;
}

void PageHost::serve_page(WebKitURISchemeRequest* request)
{
    SchemeResponse response;
    // The CSP and nosniff headers go on every answer, 404s included.
    response.headers.emplace_back("Content-Security-Policy", m_csp);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    GBytes* bytes = nullptr;
    // Only the loopback host, and only names without "..": the bundle has no
    // parent folder, but a page must not learn its layout either.
    if (uri.starts_with(k_app_origin) && path.find("..") == std::string::npos && !path.empty() && path != "/")
        bytes = g_resource_lookup_data(m_pages, ("/app/quillmere/web" + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    // A path such as "/index.html" was looked up as "/app/quillmere/web/index.html". A missing
    // resource, an empty path, "/" or any path containing ".." leaves bytes null and answers 404
    // with an empty body.
    if (bytes) {
        gsize size = 0;
        auto const* data = static_cast<char const*>(g_bytes_get_data(bytes, &size));
        response.status = 200;
        response.headers.emplace_back("Content-Type", page_content_type(path));
        // The body is copied out of the resource before the GBytes reference is dropped.
        response.body.assign(data, size);
        g_bytes_unref(bytes);
    } else {
        response.status = 404;
    }
    finish_scheme_request(request, response);
}

void PageHost::serve_picture(WebKitURISchemeRequest* request)
{
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    // The responder is made before the handler check so each request ends once. It is answered
    // here with the fallback, or by the handler, or by the responder's destructor if the handler
    // drops it unanswered.
    auto responder = std::make_unique<RequestResponder>(m_main, request, m_unanswered_picture);
    if (!m_on_picture) {
        responder->respond(m_unanswered_picture);
        return;
    }
    // A null method defaults to "GET"; the handler owns the responder from here and may answer
    // later.
    m_on_picture(method ? method : "GET", std::move(uri), std::move(responder));
}

}
