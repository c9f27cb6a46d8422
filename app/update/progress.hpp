#pragma once

// When a download reports its progress to the main window: at the first
// chunk, whenever the whole percentage (or, without a known size, the count
// of whole 256 KiB units) changes, and at the chunk that reaches the total.

#include <cstdint>
#include <optional>

namespace qm::app {

struct ProgressEvent {
    uint64_t done = 0;
    std::optional<uint64_t> total; // null on the page when the server gave no length
};

class ProgressRule {
public:
    explicit ProgressRule(std::optional<uint64_t> total)
        : m_total(total)
    {
    }

    // The event this chunk sends, if any.
    [[nodiscard]] std::optional<ProgressEvent> chunk(uint64_t length);

private:
    std::optional<uint64_t> m_total;
    uint64_t m_done = 0;
    std::optional<uint64_t> m_key;
};

}
