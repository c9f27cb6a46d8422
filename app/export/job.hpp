#pragma once

// One export job: the hidden export page lays the note out, then every page
// rectangle is photographed in turn. One job at a time in the whole application.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "app/app.hpp"
#include "app/export/layout.hpp"
#include "app/platform/clock.hpp"
#include "app/platform/main_thread.hpp"
#include "app/platform/page_snapshot.hpp"
#include "app/platform/windows.hpp"
#include "app/export/state.hpp"
#include "core/result.hpp"

namespace qm::app {

struct ExportProgress {
    uint64_t done = 0;
    uint64_t total = 0;

    bool operator==(ExportProgress const&) const = default;
};

struct ExportTimeouts {
    Clock::TimePoint::duration layout = std::chrono::seconds(60);
    Clock::TimePoint::duration page = std::chrono::seconds(30);
};

// What a job needs of the desktop.
struct ExportDesk {
    MainThread& main;
    Clock const& clock;
    WindowFactory& windows;
    PageSnapshots& snapshots;
    // Any thread; failures to deliver are the listener's loss, never the job's.
    std::function<void(ExportProgress)> progress;
    ExportTimeouts timeouts;
};

struct ExportPages {
    std::vector<std::string> pages; // one snapshot per rectangle, in order
    uint64_t page_count = 0;
    double height = 0;
};

// Blocks the calling thread (never the main thread) until the job ends.
// Whatever the ending, the export window is gone, no job is current and the
// next job may start when this returns, except when another job was running:
// then nothing at all changed.
[[nodiscard]] Result<ExportPages> run_export_job(
    ExportDesk& desk, Exports& exports, ExportMode mode, std::string const& html, std::string const& watermark);

// The job with the application's desktop, progress going to the main window
// as "export-progress".
[[nodiscard]] Result<ExportPages> run_export_job(App& app, ExportMode mode, std::string const& html, std::string const& watermark);

// The export page's two commands, main thread. Errors are plain strings.
[[nodiscard]] tl::expected<nlohmann::json, std::string> export_job_of(Exports& exports, std::string const& window_label);
// `payload_text` is the call's payload, `{"args": report}`. A report is never
// refused for what it holds: its fault travels to the waiting job.
[[nodiscard]] tl::expected<void, std::string> deliver_export_report(
    Exports& exports, std::string const& window_label, std::string_view payload_text);

}
