#pragma once

// The export feature's managed state.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/export/current_job.hpp"

namespace qm::app {

// The export jobs' state, empty at registration. The export feature owns
// what a job holds; these are the parts that exist from the start.
struct Exports {
    // Both keyed by path_key: what the save panel handed out and no export
    // used yet, and what exports of this run wrote (the only paths revealed).
    std::mutex destinations_mutex;
    std::set<std::string> destinations;
    std::mutex written_mutex;
    std::set<std::string> written;
    std::atomic<uint64_t> job_counter { 0 };
    std::mutex current_job_mutex;
    std::optional<CurrentJob> current; // under current_job_mutex; empty between jobs
    std::atomic<bool> busy { false };
};

}
