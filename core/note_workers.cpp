#include "note_workers.hpp"

#include <algorithm>
#include <system_error>

#include <unistd.h>

namespace qm {

namespace {

constexpr size_t k_most_workers = 8;
// Threads pay off only from this many notes on.
constexpr size_t k_parallel_from = 64;

long processors_online()
{
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? count : 4;
}

}

NoteWorkers::NoteWorkers(WorkerThreading const& threading, Work work)
    : m_work(std::move(work))
    , m_startable(threading.startable)
{
    long processors = threading.processors.value_or(processors_online());
    if (processors <= 0)
        processors = 4;
    m_parallel = processors > 1;
    m_workers = std::min(static_cast<size_t>(processors), k_most_workers);
    // One lane per worker plus one for the calling thread.
    m_failures.resize(m_workers + 1);
}

NoteWorkers::~NoteWorkers()
{
    if (!m_threads.empty()) {
        abandon();
        join();
    }
}

void NoteWorkers::add(std::string_view file, std::string_view path, std::string_view name)
{
    // The walk lists a folder's notes one after the other, so one copy of
    // the folder's path serves most of them.
    size_t slash = file.rfind('/');
    std::string_view folder = file.substr(0, slash + 1);
    if (folder != m_folder)
        m_folder = m_text.keep(folder);
    NoteCandidate candidate;
    candidate.folder = m_folder;
    candidate.stored_name = m_text.keep(file.substr(slash + 1));
    candidate.path = m_text.keep(path);
    candidate.name_at = path.size() - name.size();
    m_pending.push_back(candidate);
    ++m_found;
    if (m_pending.size() >= k_batch)
        publish(false);
    start_when_worth_it();
}

void NoteWorkers::publish(bool last)
{
    std::lock_guard lock(m_mutex);
    for (auto& candidate : m_pending)
        m_items.push_back(std::move(candidate));
    m_pending.clear();
    m_finished = m_finished || last;
    m_published.notify_all();
}

void NoteWorkers::start_when_worth_it()
{
    if (m_started || !m_parallel || m_found < k_parallel_from)
        return;
    m_started = true;
    m_threads.reserve(m_workers);
    for (size_t lane = 0; lane < m_workers; ++lane) {
        try {
            if (m_threads.size() >= m_startable)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            m_threads.emplace_back([this, lane] { run_lane(lane); });
        } catch (...) {
            m_short_of_threads = true;
            break;
        }
    }
}

NoteCandidate const* NoteWorkers::wait_for(size_t index)
{
    std::unique_lock lock(m_mutex);
    m_published.wait(lock, [&] { return index < m_items.size() || m_finished; });
    return index < m_items.size() && !m_abandoned ? &m_items[index] : nullptr;
}

void NoteWorkers::run_lane(size_t lane) noexcept
{
    try {
        for (;;) {
            size_t index = m_next.fetch_add(1, std::memory_order_relaxed);
            NoteCandidate const* candidate = wait_for(index);
            if (!candidate)
                return;
            m_work(lane, index, *candidate);
        }
    } catch (...) {
        m_failures[lane] = std::current_exception();
    }
}

void NoteWorkers::finish()
{
    publish(true);
    if (!m_started || m_short_of_threads)
        run_lane(m_workers);
    join();
}

void NoteWorkers::abandon()
{
    std::lock_guard lock(m_mutex);
    m_abandoned = true;
    m_finished = true;
    m_published.notify_all();
}

void NoteWorkers::join()
{
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
}

}
