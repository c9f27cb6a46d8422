#pragma once

// The threads that read notes for the listing and the search. The walk hands
// each note it finds to the workers as it goes, so reading starts with the
// first notes rather than after the last folder is listed; up to eight
// threads take them one at a time from a shared counter, so a few large notes
// do not leave the others idle.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text_blocks.hpp"

namespace qm {

// One note as the walk found it. The bytes live in the workers' blocks: a
// large library holds many of these at once.
struct NoteCandidate {
    std::string_view folder;      // absolute, from the names as stored, with its final "/"
    std::string_view stored_name; // the file's name as stored
    std::string_view path;        // NFC workspace path
    size_t name_at = 0;           // where the NFC name begins in `path`

    [[nodiscard]] std::string_view name() const { return path.substr(name_at); }
    // "" at the top of the workspace.
    [[nodiscard]] std::string_view dir() const { return path.substr(0, name_at == 0 ? 0 : name_at - 1); }
    // The absolute path to open, from the names as stored.
    void file(std::string& out) const
    {
        out.assign(folder);
        out.append(stored_name);
    }
};

// How the work spreads over threads. By default the system's processor count
// decides; tests pin it, and make thread starts fail after `startable`
// threads to exercise the calling thread taking over.
struct WorkerThreading {
    std::optional<long> processors;
    size_t startable = SIZE_MAX;
};

class NoteWorkers {
public:
    // Runs for each candidate on whichever thread takes it. `lane` is that
    // thread's own slot, below lanes(): state kept per lane needs no lock.
    using Work = std::function<void(size_t lane, size_t index, NoteCandidate const& candidate)>;

    NoteWorkers(WorkerThreading const& threading, Work work);
    // Abandons what is left and joins every thread, whatever way the caller ends.
    ~NoteWorkers();
    NoteWorkers(NoteWorkers const&) = delete;
    NoteWorkers& operator=(NoteWorkers const&) = delete;

    [[nodiscard]] size_t lanes() const { return m_workers + 1; }

    // The walking thread's side, with the absolute path as the walk built it
    // and the note's NFC workspace path and name. Threads start once the walk
    // has found enough notes to be worth them.
    void add(std::string_view file, std::string_view path, std::string_view name);
    [[nodiscard]] size_t found() const { return m_found; }

    // After the walk: runs on the calling thread whatever no thread takes
    // (everything when the work stayed on one thread, the rest when a thread
    // could not start), then joins.
    void finish();

    // The exception that stopped a lane, if one did. A stopped lane takes no
    // more candidates; the other lanes carry on with the rest.
    [[nodiscard]] std::exception_ptr failure(size_t lane) const { return m_failures[lane]; }

private:
    static constexpr size_t k_batch = 16;

    void publish(bool last);
    void start_when_worth_it();
    NoteCandidate const* wait_for(size_t index);
    void run_lane(size_t lane) noexcept;
    void abandon();
    void join();

    Work m_work;
    size_t m_workers = 1;
    size_t m_startable;
    bool m_parallel = false;
    bool m_started = false;
    bool m_short_of_threads = false;

    // The walking thread's own.
    std::vector<NoteCandidate> m_pending;
    size_t m_found = 0;
    TextBlocks m_text;
    std::string_view m_folder; // the last note's, shared by its neighbours

    // A deque keeps the candidates' addresses while it grows; the lock
    // guards its bookkeeping.
    std::mutex m_mutex;
    std::condition_variable m_published;
    std::deque<NoteCandidate> m_items;
    bool m_finished = false;
    bool m_abandoned = false;

    std::atomic<size_t> m_next { 0 };
    std::vector<std::exception_ptr> m_failures; // one per lane, each written by its own thread
    std::vector<std::thread> m_threads;
};

}
