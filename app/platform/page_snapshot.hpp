#pragma once

// Photographs one rectangle of the hidden export page. The toolkit answers
// later, on the main thread, through a shared sending end, so the posted
// closure and the toolkit's completion can each answer and only the first
// counts.

#include <cstddef>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "app/platform/oneshot.hpp"

namespace qm::app {

// A rectangle of the export page's content, in CSS pixels from its top left.
struct PageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(PageRect const&) const = default;
};

enum class SnapshotMode {
    Vector, // a one-page PDF of page `page` (the print of the whole note)
    Raster, // PNG bytes of the rectangle at 2 device pixels per CSS pixel
};

struct SnapshotRequest {
    std::string label; // the export web view
    SnapshotMode mode = SnapshotMode::Raster;
    PageRect rect;
    size_t page = 0;  // from 0
    size_t pages = 0; // how many the layout reported
};

// The snapshot's bytes, or a message saying why there are none.
using SnapshotResult = tl::expected<std::string, std::string>;
using SnapshotSlot = std::shared_ptr<SenderSlot<SnapshotResult>>;

class PageSnapshots {
public:
    virtual ~PageSnapshots() = default;

    // Main thread only. Answers through `slot` now or later; letting go of
    // the slot unanswered tells the job the snapshot was dropped.
    virtual void take(SnapshotRequest const& request, SnapshotSlot slot) = 0;
};

}
