#pragma once

#ifndef QM_PLATFORM_LINUX
#error "the Linux services sit above the host: link quillmere_platform_linux"
#endif

// Revealing a file through the session bus: the file manager's own
// org.freedesktop.FileManager1 when one runs, else its folder opened like a
// link.

#include "app/platform/links.hpp"
#include "app/platform/revealer.hpp"

namespace qm::app::gtk {

// The desktop's default handler for each kind of URI (GIO).
class GioLinkOpener final : public LinkOpener {
public:
    // An absolute URI by GLib's reader, and nothing in it that no URI holds:
    // GLib lets a blank or a control character through inside the host.
    bool is_valid(std::string const& url) override;
    tl::expected<void, std::string> open(std::string const& url) override;
};

// ShowItems when a file manager owns org.freedesktop.FileManager1 on the
// session bus (5 s to answer); otherwise the containing folder opens with
// the desktop's default program for folders.
class GioRevealer final : public Revealer {
public:
    explicit GioRevealer(LinkOpener& links)
        : m_links(links)
    {
    }

    tl::expected<void, std::string> reveal(std::string const& resolved_path) override;

private:
    LinkOpener& m_links;
};

}
