// A page-like saver beside another program writing the same note, for CI:
// the saver adds one line of its own per save and, on a conflict, takes the
// disk's text in with its unsaved lines kept. The other program writes bursts
// of one to three lines, aimed at a step of the save (its temporary file made,
// closed, exchanged, a temporary name removed) or at a random moment; the
// saver waits at an aimed step until the burst's first line is written, and
// the rest follow while it goes on. Three ways of writing: appends by path, a
// file of its own renamed over the note, the note deleted and written anew;
// each alone on two cores and beside a busy loop on the same two cores.
// Nothing may be lost: every outside line ends in the note or in a
// "(conflict)" note beside it, and so does every line of the saver's under
// appends (a writer that rewrites the whole file may drop lines it never read,
// which is its own doing). No temporary file may be left.
//
// QM_SAVE_STRESS_ROUNDS=N (default 2) and QM_SAVE_STRESS_SAVES=N (default 120)
// set the size; QM_SAVE_STRESS_SEED=N replays one run's choices.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notes.hpp"
#include "stamp.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"

namespace qm {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

int env_int(char const* name, int fallback)
{
    char const* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

enum class Step {
    TempMade,
    TempClosed,
    Swapped,
    TempRemoved,
    None, // a random moment
};
constexpr int k_steps = 4;

// Tells the outside writer when the saver reaches a step; at the step the
// writer aims at, the saver waits (a bounded time) for the burst's first line.
class StepSignals : public fs::ForwardingFileSystem {
public:
    StepSignals()
        : ForwardingFileSystem(fs::system_fs())
    {
    }

    // The writer's side: the next time `step` comes, `first_line` runs in
    // the writer's thread while the saver waits.
    bool wait_for(Step step, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_aimed = step;
        m_reached = false;
        bool const came = m_changed.wait_for(lock, limit, [&] { return m_reached; });
        if (!came)
            m_aimed = Step::None;
        return came;
    }
    // The burst's first line is written: the saver goes on.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_aimed = Step::None;
        m_released = true;
        m_changed.notify_all();
    }

    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        auto fd = m_inner.open(path, flags, mode);
        if (fd && (flags & O_CREAT) && is_temp(path)) {
            m_temp_fd.store(*fd);
            reach(Step::TempMade);
        }
        return fd;
    }
    fs::SysResult<void> close(int fd) override
    {
        auto closed = m_inner.close(fd);
        if (m_temp_fd.compare_exchange_strong(fd, -1))
            reach(Step::TempClosed);
        return closed;
    }
    fs::SysResult<void> exchange(std::string const& from, std::string const& to) override
    {
        auto done = m_inner.exchange(from, to);
        if (done && is_temp(from))
            reach(Step::Swapped);
        return done;
    }
    fs::SysResult<void> rename(std::string const& from, std::string const& to) override
    {
        auto done = m_inner.rename(from, to);
        if (done && is_temp(from))
            reach(Step::Swapped);
        return done;
    }
    fs::SysResult<void> unlink(std::string const& path) override
    {
        auto done = m_inner.unlink(path);
        if (done && is_temp(path))
            reach(Step::TempRemoved);
        return done;
    }

private:
    static bool is_temp(std::string const& path)
    {
        return std::filesystem::path(path).filename().string().find(".tmp-") != std::string::npos;
    }
    void reach(Step step)
    {
        std::unique_lock lock(m_mutex);
        if (m_aimed != step)
            return;
        m_reached = true;
        m_released = false;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return m_released; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Step m_aimed = Step::None;
    bool m_reached = false;
    bool m_released = false;
    std::atomic<int> m_temp_fd { -1 };
};

enum class Way {
    Append,
    RenameOver,
    Recreate,
};

char const* name_of(Way way)
{
    switch (way) {
    case Way::Append:
        return "appends by path";
    case Way::RenameOver:
        return "a file renamed over the note";
    case Way::Recreate:
        return "the note deleted and written anew";
    }
    return "?";
}

// One line written the other program's way; false when it has to be written
// again: the note was not there to read or append to (between a delete and
// its re-creation), or the append went into a file no name points to any
// more. That last is a writer holding the note open across a save, the case a
// save cannot see (README, "What it does not do"): it is counted in `stale`,
// and the line is written again as a careful appender would.
bool write_outside(Way way, std::string const& note, std::string const& line, int& stale)
{
    if (way == Way::Append) {
        int fd = ::open(note.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool put = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        struct stat after {};
        if (put && ::fstat(fd, &after) == 0 && after.st_nlink == 0) {
            ++stale;
            put = false;
        }
        ::close(fd);
        return put;
    }
    int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    std::string const bytes = read_file(note) + line;
    if (way == Way::RenameOver) {
        std::string const theirs = note + ".theirs";
        write_file(theirs, bytes);
        return ::rename(theirs.c_str(), note.c_str()) == 0;
    }
    // The new file gets its name with its bytes in it: a file written in
    // place after its creation is a writer still holding it open, the case a
    // save cannot see (README, "What it does not do").
    int made = ::open(std::filesystem::path(note).parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (made < 0)
        return false;
    bool put = ::write(made, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    std::string const self = "/proc/self/fd/" + std::to_string(made);
    // A save that finds the note gone puts its own file there: the writer's
    // version takes the name all the same, as a creation that truncates would.
    bool linked = false;
    for (int tries = 0; put && !linked && tries < 100; ++tries) {
        ::unlink(note.c_str());
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, note.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    ::close(made);
    return linked;
}

// Pins the calling thread to the given cores; answers the ones it had.
cpu_set_t pin_to(cpu_set_t const& cores)
{
    cpu_set_t had;
    CPU_ZERO(&had);
    sched_getaffinity(0, sizeof had, &had);
    sched_setaffinity(0, sizeof cores, &cores);
    return had;
}

struct Tally {
    int outside = 0;
    int outside_lost = 0;
    int own_lost = 0;
    int temps_left = 0;
    int stale = 0; // appends through a descriptor that outlived the file at the name
    std::vector<std::string> lost;
};

// One round: `saves` saves of the page-like saver beside the writer.
Tally run_round(Way way, bool busy, int saves, uint64_t seed, cpu_set_t const& cores)
{
    TempDir dir;
    std::string const note = dir / "Note.md";
    write_file(note, "# Note\n");
    StepSignals files;
    Workspace workspace { dir.path(), dir / "settings.json" };
    workspace.files = &files;

    std::atomic<bool> done { false };
    std::vector<std::string> outside;
    int stale = 0;
    std::thread writer([&] {
        pin_to(cores);
        std::mt19937_64 rng(seed);
        int n = 0;
        while (!done.load()) {
            auto const step = static_cast<Step>(rng() % (k_steps + 1));
            if (step == Step::None)
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
            else if (!files.wait_for(step, std::chrono::milliseconds(50)))
                continue;
            int const lines = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < lines; ++i) {
                std::string const line = fmt::format("outside {:06d}\n", n);
                for (int tries = 0; tries < 1000 && !write_outside(way, note, line, stale); ++tries)
                    std::this_thread::yield();
                outside.push_back(line);
                ++n;
                if (i == 0)
                    files.release();
            }
        }
    });
    std::vector<std::thread> loops;
    std::atomic<bool> spin { true };
    if (busy) {
        loops.emplace_back([&] {
            pin_to(cores);
            while (spin.load(std::memory_order_relaxed)) { }
        });
    }

    // The saver, on the same cores.
    cpu_set_t const had = pin_to(cores);
    std::string text = read_file(note);
    std::string stamp = content_stamp(text);
    std::vector<std::string> unsaved;
    std::vector<std::string> own;
    auto take_in = [&](std::string const& disk) {
        text = disk;
        stamp = content_stamp(disk);
        for (auto const& line : unsaved) {
            if (text.find(line) == std::string::npos)
                text += line;
        }
    };
    auto save_until_stored = [&] {
        for (int attempt = 0; attempt < 200; ++attempt) {
            auto answer = save_note(workspace, SaveArgs { "Note.md", text, stamp });
            if (answer && answer->status == SaveResult::Status::Ok) {
                stamp = answer->stamp;
                unsaved.clear();
                return;
            }
            if (answer) {
                take_in(answer->current.content);
                continue;
            }
            // Between a delete and its re-creation: the note as it is next.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (std::filesystem::exists(note))
                take_in(read_file(note));
        }
    };
    for (int i = 0; i < saves; ++i) {
        std::string const line = fmt::format("page {:06d}\n", i);
        text += line;
        unsaved.push_back(line);
        own.push_back(line);
        save_until_stored();
    }
    done = true;
    writer.join();
    spin = false;
    for (auto& loop : loops)
        loop.join();
    // The last outside lines, taken in as the page does after the watcher's word.
    take_in(read_file(note));
    save_until_stored();
    pin_to(had);

    Tally tally;
    std::string everything;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string const name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos)
            ++tally.temps_left;
        else if (name == "Note.md" || (name.starts_with("Note (conflict)") && name.ends_with(".md")))
            everything += read_file(entry.path().string());
    }
    tally.outside = static_cast<int>(outside.size());
    tally.stale = stale;
    for (auto const& line : outside) {
        if (everything.find(line) == std::string::npos) {
            ++tally.outside_lost;
            tally.lost.push_back(line);
        }
    }
    if (way == Way::Append) {
        for (auto const& line : own) {
            if (everything.find(line) == std::string::npos) {
                ++tally.own_lost;
                tally.lost.push_back(line);
            }
        }
    }
    return tally;
}

TEST(SaveStress, NothingAnOutsideWriterAimedAtTheSavesStepsWritesIsLost)
{
    int const rounds = env_int("QM_SAVE_STRESS_ROUNDS", 2);
    int const saves = env_int("QM_SAVE_STRESS_SAVES", 120);
    uint64_t const seed = env_int("QM_SAVE_STRESS_SEED", static_cast<int>(std::random_device {}() & 0x7fffffff));
    std::printf("seed %llu (QM_SAVE_STRESS_SEED replays it)\n", static_cast<unsigned long long>(seed));

    // Two cores this process may use, shared by the saver, the writer and the busy loop.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &cores);
            ++taken;
        }
    }

    for (Way way : { Way::Append, Way::RenameOver, Way::Recreate }) {
        for (bool busy : { false, true }) {
            Tally all;
            int rounds_losing = 0;
            for (int round = 0; round < rounds; ++round) {
                auto tally = run_round(way, busy, saves, seed + round * 7919 + static_cast<int>(way) * 31 + busy, cores);
                all.outside += tally.outside;
                all.outside_lost += tally.outside_lost;
                all.own_lost += tally.own_lost;
                all.temps_left += tally.temps_left;
                all.stale += tally.stale;
                rounds_losing += tally.outside_lost + tally.own_lost > 0;
                for (auto& line : tally.lost)
                    all.lost.push_back(std::move(line));
            }
            std::printf("%-34s %-16s outside lines %5d, lost %d; own lines lost %d (%d of %d rounds); temporary files left %d;"
                        " appends into a replaced file, written again %d\n",
                name_of(way), busy ? "beside a loop" : "quiet", all.outside, all.outside_lost, all.own_lost, rounds_losing,
                rounds, all.temps_left, all.stale);
            SCOPED_TRACE(std::string(name_of(way)) + (busy ? ", beside a busy loop" : ", quiet"));
            EXPECT_EQ(all.outside_lost, 0);
            EXPECT_EQ(all.own_lost, 0);
            EXPECT_EQ(all.temps_left, 0);
            for (size_t i = 0; i < all.lost.size() && i < 5; ++i)
                ADD_FAILURE() << "lost: " << all.lost[i];
        }
    }
}

}
}
