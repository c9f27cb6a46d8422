/*
 * Walks a folder tree and runs the work for each note found, spreading folder listings and note
 * reads over lanes that share two job stacks under one mutex. walk seeds the top folder as one job
 * and runs the calling thread's lane; list_folder lists a folder into its lane's store and pushes
 * a job for each child folder and each batch of notes, and run_lane takes note batches before
 * folders. A folder's users count, set to its batches plus its children, closes its descriptor
 * when the last job releases it. Extra threads start only once 64 notes have been found, and the
 * walk ends when the count of unfinished jobs reaches zero.
 */
#include "note_workers.hpp"

#include <algorithm>
#include <system_error>

#include <unistd.h>

#include "paths.hpp"
#include "walk.hpp"

namespace qm {

namespace {

constexpr size_t k_most_threads = 8;
// Threads pay off only from this many notes on.
constexpr size_t k_parallel_from = 64;

// Falls back to four when sysconf reports zero or fails with -1.
long processors_online()
{
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? count : 4;
}

// Big-endian, so keys compare as bytes in numeric order: 258 appends 00 00 01 02, which sorts
// after 255's 00 00 00 FF.
void append_position(std::string& key, uint32_t position)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        key.push_back(static_cast<char>((position >> shift) & 0xFF));
}

}

std::string NoteCandidate::walk_key() const
{
    std::string key;
    key.reserve(folder->key.size() + 4);
    key.append(folder->key);
    append_position(key, position);
    return key;
}

// The top folder's key is empty, so a note at position 5 there keys 00000005, while note 0 of the
// child folder at position 3 keys 0000000300000000 and comes first, as in a depth-first walk.
bool walks_before(NoteCandidate const& a, NoteCandidate const& b)
{
    if (a.folder == b.folder)
        return a.position < b.position;
    return a.walk_key() < b.walk_key();
}

// With one processor, no threads are started and the calling thread is the only lane; its lane
// index is always m_workers, the last slot.
NoteWorkers::NoteWorkers(WorkerThreading const& threading, Work work)
    : m_work(std::move(work))
    , m_startable(threading.startable)
{
    long processors = threading.processors.value_or(processors_online());
    if (processors <= 0)
        processors = 4;
    m_parallel = processors > 1;
    // Up to eight threads, and the calling thread takes its share besides.
    m_workers = m_parallel ? std::min(static_cast<size_t>(processors), k_most_threads) : 0;
    m_failures.resize(m_workers + 1);
    for (size_t lane = 0; lane <= m_workers; ++lane)
        m_stores.emplace_back();
}

// Abandoning before joining wakes waiting threads so the joins return; descriptors are still open
// where a lane stopped on an exception before releasing its folder.
NoteWorkers::~NoteWorkers()
{
    abandon();
    join();
    for (auto& store : m_stores) {
        for (auto& folder : store.folders) {
            if (folder.fd >= 0 && m_files)
                m_files->close_folder(folder.fd);
        }
    }
}

// Before run_lane, the top folder, with no parent and an empty key, is counted as one unfinished
// job and the caller as one live lane.
void NoteWorkers::walk(fs::FileSystem& files, std::string const& root)
{
    m_files = &files;
    auto& store = m_stores[m_workers];
    auto& top = store.folders.emplace_back();
    top.stored = store.text.keep(root);
    top.prefix = store.text.keep(join_fs(root, ""));
    {
        std::lock_guard lock(m_mutex);
        m_folder_jobs.push_back({ &top });
        m_unfinished = 1;
        m_alive = 1;
    }
    run_lane(m_workers);
    join();
}

void NoteWorkers::walk_top(fs::FileSystem& files, std::string const& root, size_t note_limit)
{
    m_top_only = true;
    m_note_limit = note_limit;
    walk(files, root);
}

std::vector<WalkFolder const*> NoteWorkers::folders() const
{
    std::vector<WalkFolder const*> out;
    for (auto const& store : m_stores) {
        for (auto const& folder : store.folders) {
            if (folder.parent)
                out.push_back(&folder);
        }
    }
    return out;
}

std::optional<FolderFailure> NoteWorkers::first_failed_folder() const
{
    return m_failed_folder;
}

// Only the calling lane starts threads, checking before each job, so threads appear once enough
// notes have been counted.
void NoteWorkers::run_lane(size_t lane) noexcept
{
    bool calling = lane == m_workers;
    for (;;) {
        if (calling)
            start_when_worth_it();
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return m_abandoned || m_unfinished == 0 || !m_note_jobs.empty() || !m_folder_jobs.empty(); });
            if (m_abandoned || m_unfinished == 0)
                return;
            auto& queue = m_note_jobs.empty() ? m_folder_jobs : m_note_jobs;
            job = queue.back();
            queue.pop_back();
        }
        bool stopped = false;
        try {
            if (job.notes)
                read_notes(lane, job);
            else
                list_folder(lane, *job.folder);
        } catch (...) {
            m_failures[lane] = std::current_exception();
            stopped = true;
        }
        std::lock_guard lock(m_mutex);
        // list_folder has already added its new jobs to this count under the lock, so it reaches
        // zero only when no work is left.
        if (--m_unfinished == 0)
            m_ready.notify_all();
        // A failed job still counts as done above, so the other lanes can still finish the walk.
        if (stopped) {
            // With no lane left, what is queued is never done.
            if (--m_alive == 0) {
                m_abandoned = true;
                m_ready.notify_all();
            }
            return;
        }
    }
}

void NoteWorkers::list_folder(size_t lane, WalkFolder& folder)
{
    auto& store = m_stores[lane];
    // The open is relative to the parent's descriptor, so this job then releases the parent, where
    // it was counted as a user.
    auto fd = m_files->open_folder(folder.parent ? folder.parent->fd : -1, std::string(folder.stored_name), std::string(folder.stored));
    if (folder.parent)
        release(*folder.parent);
    // Open and list failures take one path: the result starts out failed with the open's error and
    // is replaced by the listing when the open succeeded.
    fs::SysResult<std::vector<fs::DirEntry>> entries = fs::sys_fail(fd ? 0 : fd.error());
    if (fd)
        entries = m_files->list_folder(*fd, std::string(folder.stored));
    if (!entries) {
        if (fd)
            m_files->close_folder(*fd);
        std::lock_guard lock(m_mutex);
        // Keeps the smallest key, the failure met first in walk order, whichever thread got there
        // first.
        if (!m_failed_folder || folder.key < m_failed_folder->key)
            m_failed_folder = FolderFailure { folder.key, entries.error() };
        return;
    }
    folder.fd = *fd;

    auto& notes = store.notes.emplace_back();
    std::vector<WalkFolder*> children;
    std::string name;
    std::string path;
    for (size_t i = 0; i < entries->size(); ++i) {
        auto const& entry = (*entries)[i];
        auto kind = classify_entry(entry, name);
        if (kind == EntryKind::Skipped)
            continue;
        path = join_rel(folder.path, name);
        // The index counts skipped entries too, so positions may leave gaps but keep the listing's
        // order.
        auto position = static_cast<uint32_t>(i);
        if (kind == EntryKind::Note) {
            NoteCandidate candidate;
            candidate.folder = &folder;
            candidate.stored_name = store.text.keep(entry.name);
            candidate.path = store.text.keep(path);
            candidate.name_at = path.size() - name.size();
            candidate.position = position;
            notes.push_back(candidate);
            continue;
        }
        auto& child = store.folders.emplace_back();
        child.parent = &folder;
        std::string stored = join_fs(folder.stored, entry.name);
        child.stored = store.text.keep(stored);
        stored.push_back('/');
        child.prefix = store.text.keep(stored);
        // For prefix "/a/b/" and name "b", substr(3, 1) gives "b", a view into kept text that
        // outlives this listing.
        child.stored_name = child.prefix.substr(child.prefix.size() - entry.name.size() - 1, entry.name.size());
        child.path = store.text.keep(path);
        child.name_at = path.size() - name.size();
        child.key = folder.key;
        append_position(child.key, position);
        children.push_back(&child);
    }

    if (m_top_only) {
        // The folders below are named, never entered; too many notes are left
        // unread, as reading them would cost most of a whole listing.
        children.clear();
        if (notes.size() > m_note_limit) {
            m_over_limit = true;
            notes.clear();
        }
    }
    // Rounds up: 40 notes make 3 batches.
    size_t batches = (notes.size() + k_batch - 1) / k_batch;
    folder.users.store(batches + children.size());
    // With no jobs left to release it, the folder closes now.
    if (batches + children.size() == 0) {
        m_files->close_folder(folder.fd);
        folder.fd = -1;
    }
    // Relaxed: the count only decides when threads start.
    m_found.fetch_add(notes.size(), std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    // Last in, first out: the folder met first in walk order is taken first.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        m_folder_jobs.push_back({ *it });
    // The last batch is pushed first, so the first is on top: 40 notes push [32,40) of 8, then
    // [16,32), then [0,16).
    for (size_t first = notes.size(); first > 0;) {
        size_t count = first % k_batch == 0 ? k_batch : first % k_batch;
        first -= count;
        m_note_jobs.push_back({ &folder, notes.data() + first, count });
    }
    m_unfinished += children.size() + batches;
    m_ready.notify_all();
}

void NoteWorkers::read_notes(size_t lane, Job const& job)
{
    for (size_t i = 0; i < job.count; ++i)
        m_work(lane, job.notes[i]);
    // Releasing after every note keeps the folder open while its notes are opened by name.
    release(*job.folder);
}

void NoteWorkers::release(WalkFolder& folder)
{
    // The last job that opens something in the folder closes it.
    if (folder.users.fetch_sub(1) == 1) {
        m_files->close_folder(folder.fd);
        folder.fd = -1;
    }
}

void NoteWorkers::start_when_worth_it()
{
    // Any failed start, the startable cap included, ends the loop; the threads already started and
    // the calling lane carry on.
    if (m_started || !m_parallel || m_found.load(std::memory_order_relaxed) < k_parallel_from)
        return;
    m_started = true;
    m_threads.reserve(m_workers);
    for (size_t lane = 0; lane < m_workers; ++lane) {
        try {
            if (m_threads.size() >= m_startable)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            {
                std::lock_guard lock(m_mutex);
                // The lane is counted live before its thread exists and uncounted if the start
                // throws.
                ++m_alive;
            }
            try {
                m_threads.emplace_back([this, lane] { run_lane(lane); });
            } catch (...) {
                std::lock_guard lock(m_mutex);
                --m_alive;
                throw;
            }
        } catch (...) {
            break;
        }
    }
}

void NoteWorkers::abandon()
{
    std::lock_guard lock(m_mutex);
    m_abandoned = true;
    m_ready.notify_all();
}

void NoteWorkers::join()
{
    for (auto& thread : m_threads)
        thread.join();
    // Clearing lets the destructor's join after walk's join find nothing left to join.
    m_threads.clear();
}

}
