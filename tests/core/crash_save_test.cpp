// Kills a writer mid-save, many times over, and checks that the file on disk
// is always one whole version: the last one finished or the one in progress.
// This is a process crash, not a power cut.
//
// The delays come from a seed printed at the start; QM_CRASH_SEED=N replays one run.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dispatch.hpp"
#include "checked_replace.hpp"
#include "file_writes.hpp"
#include "stamp.hpp"
#include "state.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"

namespace qm {
namespace {

constexpr int k_rounds = 200;
constexpr int k_max_delay_us = 20000;

using Version = std::function<std::string(uint64_t seq)>;
using Writer = std::function<Result<void>(std::string const& bytes)>;

uint64_t seed_for_run()
{
    if (char const* given = std::getenv("QM_CRASH_SEED"))
        return std::strtoull(given, nullptr, 10);
    return std::random_device {}();
}

// One note version: a line with its number and the stamp of the rest, then
// from one short line up to 256 KiB of text, the same for the same number.
std::string note_version(uint64_t seq)
{
    std::mt19937_64 rng(seq * 0x9E3779B97F4A7C15u);
    size_t const sizes[] = { 20, 4096, 65536, 262144 };
    size_t size = std::uniform_int_distribution<size_t>(1, sizes[rng() % 4])(rng);
    std::string body;
    body.reserve(size);
    while (body.size() < size)
        body.push_back(body.size() % 64 == 63 ? '\n' : static_cast<char>('a' + rng() % 26));
    return fmt::format("{} {}\n", seq, content_stamp(body)) + body;
}

// One state file: from one pin to a few thousand pins and targets.
std::string state_version(uint64_t seq)
{
    std::mt19937_64 rng(seq * 0x9E3779B97F4A7C15u);
    WorkspaceState state;
    state.pinned.push_back(fmt::format("v{}.md", seq));
    size_t extra = rng() % 2 ? rng() % 4 : rng() % 4000;
    for (size_t i = 0; i < extra; ++i) {
        state.pinned.push_back(fmt::format("Folder {}/note {}.md", i % 7, i));
        state.targets[fmt::format("t{}.md", i)] = static_cast<uint32_t>(1 + rng() % k_max_target);
    }
    return state_file_text(state);
}

void send(int fd, char tag, uint64_t seq)
{
    char record[9];
    record[0] = tag;
    std::memcpy(record + 1, &seq, sizeof seq);
    if (::write(fd, record, sizeof record) != sizeof record)
        ::_exit(4);
}

[[noreturn]] void write_forever(int report_fd, Version const& version, Writer const& writer, uint64_t first_seq)
{
    for (uint64_t seq = first_seq;; ++seq) {
        std::string bytes = version(seq);
        send(report_fd, 'B', seq);
        if (!writer(bytes))
            ::_exit(3);
        send(report_fd, 'A', seq);
    }
}

struct Round {
    std::optional<uint64_t> started;
    std::optional<uint64_t> finished;
};

// Starts a writer, kills it after `delay_us`, and answers what it reported.
Round run_round(Version const& version, Writer const& writer, uint64_t first_seq, int delay_us)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        write_forever(fds[1], version, writer, first_seq);
    }
    ::close(fds[1]);
    EXPECT_GT(pid, 0);
    Round round;
    char record[9];
    auto take = [&] {
        uint64_t seq;
        std::memcpy(&seq, record + 1, sizeof seq);
        (record[0] == 'B' ? round.started : round.finished) = seq;
    };
    // The delay counts from the writer's first save, not from the fork: on a loaded
    // machine (or under the sanitizers) a child can take longer to start than the
    // longest delay, and no kill would land during a save.
    if (::read(fds[0], record, sizeof record) == sizeof record)
        take();
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself: a write failed";

    while (::read(fds[0], record, sizeof record) == sizeof record)
        take();
    ::close(fds[0]);
    return round;
}

void remove_leftovers(std::string const& folder)
{
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            std::filesystem::remove(entry.path());
    }
}

// Runs the kill rounds; `check` answers the version number the file holds.
void kill_rounds(std::string const& name, std::string const& target, Version const& version, Writer const& writer,
    std::function<std::optional<uint64_t>(std::string const& bytes)> const& parse, std::function<void()> const& after_each)
{
    uint64_t const seed = seed_for_run();
    std::printf("%s: QM_CRASH_SEED=%" PRIu64 "\n", name.c_str(), seed);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 rng(seed);

    ASSERT_TRUE(writer(version(0)));
    uint64_t on_disk = 0;
    // Rounds whose kill landed while a save was under way: the case the test is for.
    int mid_save = 0;
    for (int round = 1; round <= k_rounds; ++round) {
        int delay = std::uniform_int_distribution<int>(0, k_max_delay_us)(rng);
        auto reported = run_round(version, writer, uint64_t(round) * 1000000, delay);
        uint64_t finished = reported.finished.value_or(on_disk);
        uint64_t in_progress = reported.started.value_or(on_disk);
        if (in_progress != finished)
            ++mid_save;

        std::string bytes = test::read_file(target);
        ASSERT_FALSE(bytes.empty()) << "round " << round << ", seed " << seed;
        auto seq = parse(bytes);
        ASSERT_TRUE(seq) << "round " << round << ", seed " << seed << ": not one whole version";
        ASSERT_TRUE(*seq == finished || *seq == in_progress)
            << "round " << round << ", seed " << seed << ": holds " << *seq << ", finished " << finished
            << ", in progress " << in_progress;
        ASSERT_EQ(bytes, version(*seq)) << "round " << round << ", seed " << seed;
        on_disk = *seq;
        after_each();
    }
    std::printf("%s: %d of %d kills landed mid-save\n", name.c_str(), mid_save, k_rounds);
    EXPECT_GT(mid_save, 0) << "no kill landed during a save, so no round tested one; seed " << seed;
}

TEST(CrashSave, AKilledSaveLeavesOneWholeNote)
{
    test::TempDir dir;
    Workspace ws;
    ws.root = dir.path();
    ws.settings_path = dir / "settings.json";
    std::string const note = dir / "note.md";

    auto parse = [](std::string const& bytes) -> std::optional<uint64_t> {
        auto line_end = bytes.find('\n');
        if (line_end == std::string::npos)
            return std::nullopt;
        unsigned long long seq = 0;
        char stamp[17] {};
        if (std::sscanf(bytes.c_str(), "%llu %16s", &seq, stamp) != 2)
            return std::nullopt;
        if (content_stamp(std::string_view(bytes).substr(line_end + 1)) != stamp)
            return std::nullopt;
        return seq;
    };
    auto listed_alone = [&] {
        auto listing = dispatch(ws, "treeList", nlohmann::json());
        ASSERT_TRUE(listing);
        EXPECT_EQ((*listing)["folders"].size(), 0u);
        ASSERT_EQ((*listing)["notes"].size(), 1u);
        EXPECT_EQ((*listing)["notes"][0]["path"], "note.md");
        remove_leftovers(dir.path());
    };
    // As a save does: the note read, then replaced where it is still what was read.
    auto save = [&](std::string const& bytes) -> Result<void> {
        std::string const current = std::filesystem::exists(note) ? test::read_file(note) : std::string();
        auto replaced = TRY(safe_replace_checked(ws.fs(), note, bytes, current, { "note (conflict)", ".md" }));
        if (replaced.current || !replaced.kept.empty())
            return fail("io", "the note changed under the only writer");
        return {};
    };
    kill_rounds("safe_replace_checked", note, note_version, save, parse, listed_alone);
}

TEST(CrashSave, AKilledAtomicWriteLeavesAStateFileThatParses)
{
    test::TempDir dir;
    std::string const state_file = state_file_path(dir.path());

    auto parse = [](std::string const& bytes) -> std::optional<uint64_t> {
        auto strict = nlohmann::json::parse(bytes, nullptr, false);
        auto state = parse_state(bytes);
        if (strict.is_discarded() || !state || state->pinned.empty())
            return std::nullopt;
        unsigned long long seq = 0;
        if (std::sscanf(state->pinned.front().c_str(), "v%llu.md", &seq) != 1)
            return std::nullopt;
        return seq;
    };
    kill_rounds("atomic_write", state_file, state_version,
        [&](std::string const& bytes) { return atomic_write(state_file, bytes); }, parse,
        [&] { remove_leftovers(dir / ".quillmere"); });
}

}
}
