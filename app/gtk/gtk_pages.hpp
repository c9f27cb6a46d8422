#pragma once

// The web context every page runs in: the packaged pages under
// qmapp://localhost/ with the content security policy, the picture scheme,
// local storage kept on disk, and views that never leave the application's
// origin. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "app/platform/scheme.hpp"
#include "app/gtk/gtk_bridge.hpp"

namespace qm::app::gtk {

// The pages' files (web/dist), compiled in as a resource bundle.
[[nodiscard]] GResource* packaged_pages();

// "text/html; charset=utf-8" for "index.html", and so on.
[[nodiscard]] std::string page_content_type(std::string const& path);

class PageHost {
public:
    using PictureHandler = std::function<void(std::string method, std::string uri, std::unique_ptr<SchemeResponder>)>;

    // `data_dir`: where local storage lives; none keeps nothing on disk.
    PageHost(GtkWebViews& web_views, MainThread& main, GResource* pages, std::string csp, std::optional<std::string> data_dir);
    ~PageHost();
    PageHost(PageHost const&) = delete;
    PageHost& operator=(PageHost const&) = delete;

    // `unanswered`: the answer of a request nobody answers.
    void on_picture(PictureHandler handler, SchemeResponse unanswered)
    {
        m_on_picture = std::move(handler);
        m_unanswered_picture = std::move(unanswered);
    }

    [[nodiscard]] WebKitWebContext* context() const { return m_context; }

    // A web view labelled `label` with the bridge installed, registered with
    // the program under `window`; it shows `page` once loaded. `prepare` sees
    // the view before the page starts loading.
    WebKitWebView* new_view(std::string const& label, GtkWindow* window, std::string const& page,
        std::function<void(WebKitWebView*)> const& prepare = {});

    // Public for the C callbacks.
    void serve_page(WebKitURISchemeRequest* request);
    void serve_picture(WebKitURISchemeRequest* request);

private:
    GtkWebViews& m_web_views;
    MainThread& m_main;
    GResource* m_pages;
    std::string m_csp;
    WebKitWebContext* m_context = nullptr;
    PictureHandler m_on_picture;
    SchemeResponse m_unanswered_picture;
};

// Answers a scheme request with status, headers and body.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse const& response);

}
