#pragma once

// Photographs the hidden export page. Cards and long images are snapshots of
// the visible region after scrolling the page rectangle into view, at the
// view's zoom; a PDF page is printed through GTK's file printer, 50 pages to a
// print, and cut into pages. Main thread only.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/platform/page_snapshot.hpp"

namespace qm::app::gtk {

class GtkWebViews;

class GtkPageSnapshots final : public PageSnapshots {
public:
    explicit GtkPageSnapshots(GtkWebViews& web_views);
    ~GtkPageSnapshots() override;
    GtkPageSnapshots(GtkPageSnapshots const&) = delete;
    GtkPageSnapshots& operator=(GtkPageSnapshots const&) = delete;

    void take(SnapshotRequest const& request, SnapshotSlot slot) override;

    // The export window `label` is going: its printed pages and its private
    // folder go with it, and a print still running answers into nothing.
    void forget(std::string const& label);

    // Public for the C callbacks.
    struct Job;
    struct PrintCall;
    void printed(PrintCall& call);

private:
    void snapshot(WebKitWebView* view, SnapshotRequest const& request, SnapshotSlot slot);
    void print(WebKitWebView* view, Job& job, SnapshotRequest const& request, SnapshotSlot slot);

    GtkWebViews& m_web_views;
    std::map<std::string, Job*> m_jobs;
};

// How many pages one print asks for.
inline constexpr size_t k_pages_per_print = 50;

}
