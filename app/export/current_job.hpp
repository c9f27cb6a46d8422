#pragma once

// The job the export page may talk to while it runs.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/export/layout.hpp"
#include "app/platform/oneshot.hpp"

namespace qm::app {

struct CurrentJob {
    std::string window_label; // "export-{id}"
    nlohmann::json job;       // as `export_job` serves it
    // Taken by the first report; empty after it.
    std::optional<OneshotSender<LayoutOutcome>> layout_tx;
};

}
