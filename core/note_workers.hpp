#pragma once

// The threads that walk the library and read its notes, for the listing and
// the search. Listing a folder is work like reading a note: any thread lists
// the next folder while the others read the notes already found, so neither
// the walk nor one folder of many notes leaves the other cores idle. Folders
// are opened once and their notes opened by name within them.
//
// The threads meet the notes in no fixed order, so each note and folder
// carries its place in the order a depth-first walk meets them (walk_notes's
// order): answers that depend on that order (which of two equal paths comes
// first, which failure is reported) are settled by it, never by the threads.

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

#include "platform/fs.hpp"
#include "text_blocks.hpp"

namespace qm {

// A folder the walk met. Its key is its place in walk order: the positions,
// in their folders' listings, of the folders from the top down to it, each as
// four big-endian bytes, so that keys compare as bytes the way places compare
// in walk order, and a folder's key, a prefix, comes before all it holds.
struct WalkFolder {
    WalkFolder* parent = nullptr;
    std::string_view stored;      // absolute, from the names as stored
    std::string_view prefix;      // `stored` with a final "/", for the files in it
    std::string_view stored_name; // its name as stored, "" at the top
    std::string_view path;        // NFC workspace path, "" at the top
    size_t name_at = 0;           // where the NFC name begins in `path`
    std::string key;
    int fd = -1;
    std::atomic<size_t> users { 0 }; // jobs that still open something in it

    [[nodiscard]] std::string_view name() const { return path.substr(name_at); }
    [[nodiscard]] std::string_view dir() const { return path.substr(0, name_at == 0 ? 0 : name_at - 1); }
};

// One note as the walk found it. The bytes live in the workers' blocks: a
// large library holds many of these at once.
struct NoteCandidate {
    WalkFolder const* folder = nullptr;
    std::string_view stored_name; // the file's name as stored
    std::string_view path;        // NFC workspace path
    size_t name_at = 0;           // where the NFC name begins in `path`
    uint32_t position = 0;        // in its folder's listing

    [[nodiscard]] std::string_view name() const { return path.substr(name_at); }
    // "" at the top of the workspace.
    [[nodiscard]] std::string_view dir() const { return path.substr(0, name_at == 0 ? 0 : name_at - 1); }
    // The absolute path, from the names as stored.
    void file(std::string& out) const
    {
        out.assign(folder->prefix);
        out.append(stored_name);
    }
    // Its place in walk order, comparable with a folder's key.
    [[nodiscard]] std::string walk_key() const;
};

// Whether `a` comes before `b` in walk order.
[[nodiscard]] bool walks_before(NoteCandidate const& a, NoteCandidate const& b);

// How the work spreads over threads. By default the system's processor count
// decides; tests pin it, and make thread starts fail after `startable`
// threads to exercise the calling thread taking over.
struct WorkerThreading {
    std::optional<long> processors;
    size_t startable = SIZE_MAX;
};

// A folder the walk could not open or list.
struct FolderFailure {
    std::string key;
    int error = 0;
};

class NoteWorkers {
public:
    // Runs for each note on whichever thread takes it. `lane` is that
    // thread's own slot, below lanes(): state kept per lane needs no lock.
    using Work = std::function<void(size_t lane, NoteCandidate const& candidate)>;

    NoteWorkers(WorkerThreading const& threading, Work work);
    // Abandons what is left, joins every thread and closes every folder,
    // whatever way the caller ends.
    ~NoteWorkers();
    NoteWorkers(NoteWorkers const&) = delete;
    NoteWorkers& operator=(NoteWorkers const&) = delete;

    [[nodiscard]] size_t lanes() const { return m_workers + 1; }

    // Walks the folder `root` and everything below it, running the work for
    // every note, on the calling thread and on threads started once the walk
    // has found enough notes to be worth them. A folder that cannot be opened
    // or listed is left out and noted (first_failed_folder); the rest of the
    // walk goes on.
    void walk(fs::FileSystem& files, std::string const& root);
    // Lists only the folder `root`: its folders are met but not entered, and its
    // notes are read only when there are at most `note_limit` of them (else
    // none is, and top_over_limit() says so).
    void walk_top(fs::FileSystem& files, std::string const& root, size_t note_limit);
    [[nodiscard]] bool top_over_limit() const { return m_over_limit; }

    // Every folder below the top that the walk met, in no set order.
    [[nodiscard]] std::vector<WalkFolder const*> folders() const;
    // The first, in walk order, of the folders that could not be opened or listed.
    [[nodiscard]] std::optional<FolderFailure> first_failed_folder() const;

    // The exception that stopped a lane, if one did. A stopped lane takes no
    // more work; the other lanes carry on with the rest.
    [[nodiscard]] std::exception_ptr failure(size_t lane) const { return m_failures[lane]; }

private:
    // A folder to list, or a run of its notes to read.
    struct Job {
        WalkFolder* folder = nullptr;
        NoteCandidate const* notes = nullptr;
        size_t count = 0;
    };
    // What a lane made: folders, notes and their text, which live as long as the workers.
    struct LaneStore {
        TextBlocks text;
        std::deque<WalkFolder> folders;
        std::deque<std::vector<NoteCandidate>> notes;
    };

    static constexpr size_t k_batch = 16;

    void run_lane(size_t lane) noexcept;
    void list_folder(size_t lane, WalkFolder& folder);
    void read_notes(size_t lane, Job const& job);
    void release(WalkFolder& folder);
    void start_when_worth_it();
    void abandon();
    void join();

    Work m_work;
    fs::FileSystem* m_files = nullptr;
    size_t m_workers = 0;
    size_t m_startable;
    bool m_parallel = false;
    bool m_started = false;
    std::deque<LaneStore> m_stores; // one per lane
    std::atomic<size_t> m_found { 0 };

    // The lock guards the queues, the count of jobs not yet done, and the
    // failures of folders.
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<Job> m_folder_jobs; // taken last in, first out: the walk goes deep and keeps few folders open
    std::vector<Job> m_note_jobs;   // taken before folders, so folders close soon
    size_t m_unfinished = 0;
    size_t m_alive = 0;
    bool m_abandoned = false;
    bool m_top_only = false;
    size_t m_note_limit = SIZE_MAX;
    bool m_over_limit = false;
    std::optional<FolderFailure> m_failed_folder;

    std::vector<std::exception_ptr> m_failures; // one per lane, each written by its own thread
    std::vector<std::thread> m_threads;
};

}
