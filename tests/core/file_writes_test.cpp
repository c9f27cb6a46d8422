/*
 * Checks the low-level writes the rest builds on: temporary sibling names and their shared
 * counter, mkdir_all, atomic_write, safe_replace_checked with and without a file system that can
 * exchange two entries, unique_name, the own-write registry, copy_tree and copy_file.
 * FaultyFileSystem fails the nth call of one kind with a chosen errno. WriterAtReplace runs
 * callbacks around the replace to act as another program writing at that moment. put sends one
 * payload through each of three ways, so the same expectations cover the plain write and both
 * replace paths. Results are turned into strings, so errors compare as code and message.
 */
#include "file_writes.hpp"
#include "checked_replace.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "errors.hpp"
#include "own_writes.hpp"
#include "support/fixtures.hpp"
#include "unicode.hpp"

namespace qm {
namespace {

using test::append_file;
using test::FaultyFileSystem;
using test::read_file;
using test::TempDir;
using test::write_file;
using test::WriterAtReplace;
using Call = FaultyFileSystem::Call;

// Lists hidden names too, so any leftover temporary file shows up.
std::set<std::string> names_in(std::string const& folder)
{
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// If the path is missing this fails the test but still returns a zeroed stat, so the caller can go
// on comparing.
struct stat stat_of(std::string const& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

std::string error_of(Result<void> const& result)
{
    return result ? std::string("ok") : result.error().code + " " + result.error().message;
}

// "ok" only when the new bytes are in place.
std::string answer_of(Result<Replaced> const& answer)
{
    // Checked in this order: an error, then copies kept aside (only their count is shown), then
    // another version found at the target. A result with both kept copies and a current version
    // reads as "kept".
    if (!answer)
        return answer.error().code + " " + answer.error().message;
    if (!answer->kept.empty())
        return "kept " + std::to_string(answer->kept.size());
    return answer->current ? "holds " + *answer->current : "ok";
}

// The stem and extension for a copy kept aside on conflict. Every case expecting "ok" relies on
// nothing being kept.
KeepAside const k_keep { "note (conflict)", ".md" };

// The ways a file is put in place: a plain write, and the checked replace of
// `old` with and without a file system that can exchange two entries.
enum class Put {
    Write,
    // Uses the file system as given, so on the real system the replace can exchange the two
    // entries.
    Replace,
    // Wraps the file system in WriterAtReplace with refuse_exchange set, which forces the fallback
    // path.
    ReplaceWithoutExchange,
};

// Runs one write in the chosen way and returns a string: error_of for the plain write, answer_of
// for both replaces. old is the version the replace checks the target against; the plain write
// ignores it.
std::string put(Put how, fs::FileSystem& files, std::string const& target, std::string_view bytes, std::string_view old)
{
    switch (how) {
    case Put::Write:
        return error_of(atomic_write(files, target, bytes));
    case Put::Replace:
        return answer_of(safe_replace_checked(files, target, bytes, old, k_keep));
    case Put::ReplaceWithoutExchange: {
        WriterAtReplace refusing(files);
        refusing.refuse_exchange = true;
        return answer_of(safe_replace_checked(refusing, target, bytes, old, k_keep));
    }
    }
    return "unknown way";
}

char const* name_of(Put how)
{
    switch (how) {
    case Put::Write:
        return "write";
    case Put::Replace:
        return "replace";
    case Put::ReplaceWithoutExchange:
        return "replace without exchange";
    }
    return "unknown way";
}

constexpr Put k_puts[] = { Put::Write, Put::Replace, Put::ReplaceWithoutExchange };

// The counter is the number after the last '-' of a temporary name; the process id comes before
// it.
uint64_t counter_of(std::string const& temp_path)
{
    return std::stoull(temp_path.substr(temp_path.rfind('-') + 1));
}

TEST(TempSibling, NameFormAndTheCutOfLongNames)
{
    // Eighty three-byte characters, 240 bytes in all, so the cuts below can be checked to fall
    // between characters.
    std::string const kana80 = [] {
        std::string out;
        for (int i = 0; i < 80; ++i)
            out += "あ";
        return out;
    }();
    // A name is built as a dot, the file name, .tmp-, the pid, -, and the counter. The file name
    // is cut so the whole stays within 255 bytes, and bytes that are not valid UTF-8 are replaced.
    struct Case {
        std::string name;
        uint64_t pid;
        uint64_t counter;
        std::string expected;
    } const cases[] = {
        { "a.md", 4242, 7, ".a.md.tmp-4242-7" },
        { "state.json", 1, 0, ".state.json.tmp-1-0" },
        { "", 9, 3, "..tmp-9-3" },
        { "caf\xC3", 5, 1, ".caf\xEF\xBF\xBD.tmp-5-1" },
        // 1 + 240 + 14 bytes: exactly 255, kept whole.
        { std::string(240, 'x'), 4242, 1234, "." + std::string(240, 'x') + ".tmp-4242-1234" },
        // One byte more: the name loses one byte.
        { std::string(240, 'x'), 4242, 12345, "." + std::string(239, 'x') + ".tmp-4242-12345" },
        // 243 bytes of "あ" and ".md", 222 bytes of room: 74 whole characters.
        { kana80 + ".md", 4194304, 1000000000000000000u,
            "." + kana80.substr(0, 74 * 3) + ".tmp-4194304-1000000000000000000" },
        // 223 bytes of room: still 74, never a character cut in two.
        { kana80 + ".md", 419430, 1000000000000000000u,
            "." + kana80.substr(0, 74 * 3) + ".tmp-419430-1000000000000000000" },
    };
    for (auto const& c : cases) {
        auto name = temp_sibling_name(c.name, c.pid, c.counter);
        EXPECT_EQ(name, c.expected) << c.name;
        // 255 bytes is the usual limit for one name on Linux file systems.
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(is_valid_utf8(name));
    }
}

TEST(TempSibling, PathsShareOneCounterThatStepsByOne)
{
    auto first = temp_sibling_path("/notes/Sub/a.md");
    auto second = temp_sibling_path("/other/b.json");
    auto pid = std::to_string(::getpid());
    EXPECT_EQ(first, "/notes/Sub/.a.md.tmp-" + pid + "-" + std::to_string(counter_of(first)));
    EXPECT_EQ(second, "/other/.b.json.tmp-" + pid + "-" + std::to_string(counter_of(second)));
    // There is one counter for the whole process, not one per folder: two different folders draw
    // consecutive values.
    EXPECT_EQ(counter_of(second), counter_of(first) + 1);
    // A bare name gets ./ in front, so the temporary file is placed in the current folder.
    EXPECT_TRUE(temp_sibling_path("a.md").starts_with("./.a.md.tmp-"));
    EXPECT_TRUE(temp_sibling_path("/a.md").starts_with("/.a.md.tmp-"));

    // atomic_write and safe_replace_checked draw from the same counter. The
    // replace opens its temporary name twice: once for the new file, once
    // more for the old one exchanged to it.
    TempDir dir;
    FaultyFileSystem files;
    // The probe draws a value itself, so the write and the replace below take the next two values.
    auto before = counter_of(temp_sibling_path(dir / "x"));
    ASSERT_TRUE(atomic_write(files, dir / "s.json", "{}"));
    auto answer = safe_replace_checked(files, dir / "s.json", "[]", "{}", k_keep);
    ASSERT_EQ(answer_of(answer), "ok");
    std::set<uint64_t> used;
    for (auto const& path : files.opened)
        if (path.find(".tmp-") != std::string::npos)
            used.insert(counter_of(path));
    // before+1 comes from the write, and before+2 from both opens of the replace. A third value
    // would mean the replace drew a second name.
    EXPECT_EQ(used, (std::set<uint64_t> { before + 1, before + 2 }));
}

TEST(MkdirAll, CreatesMissingFoldersAndNamesWhatIsInTheWay)
{
    TempDir dir;
    write_file(dir / "file", "x");
    // link points at the temporary folder itself, so link/d/e creates d/e in it.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "link").c_str()), 0);
    struct Case {
        std::string path;
        std::string expected;
    } const cases[] = {
        { dir / "a/b/c", "ok" },
        { dir / "a/b/c", "ok" },
        { dir / "a/b/c/", "ok" },
        { dir / "link", "ok" },
        { dir / "link/d/e", "ok" },
        { dir / "file", "io File exists (os error 17)" },
        { dir / "file/x/y", "io Not a directory (os error 20)" },
    };
    // A repeated path and a trailing slash both succeed. A file in the way fails with EEXIST, and
    // a file used as a parent fails with ENOTDIR.
    for (auto const& c : cases)
        EXPECT_EQ(error_of(mkdir_all(c.path)), c.expected) << c.path;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "d/e"));
}

TEST(AtomicWrite, CreatesFoldersAndLeavesOnlyTheTarget)
{
    TempDir dir;
    ::mode_t mask = ::umask(027);
    // With umask 027 the file comes out as 0640 and the new folder as 0750. That is 0666 and 0777,
    // each masked by 027.
    ASSERT_TRUE(atomic_write(dir / ".quillmere/state.json", "first"));
    ::umask(mask);
    EXPECT_EQ(read_file(dir / ".quillmere/state.json"), "first");
    EXPECT_EQ(stat_of(dir / ".quillmere/state.json").st_mode & 07777, 0640u);
    EXPECT_EQ(stat_of(dir / ".quillmere").st_mode & 07777, 0750u);

    // An empty write still replaces the content, and no temporary file is left next to the target.
    ASSERT_TRUE(atomic_write(dir / ".quillmere/state.json", ""));
    EXPECT_EQ(read_file(dir / ".quillmere/state.json"), "");
    EXPECT_EQ(names_in(dir / ".quillmere"), std::set<std::string> { "state.json" });
}

TEST(AtomicWrite, RefusesAFolderTargetAndAPathBelowAFile)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "folder/inner");
    write_file(dir / "file", "keep");
    // A folder as the last component gives EISDIR. A file as the direct parent gives EEXIST,
    // because creating that folder fails. A file further up gives ENOTDIR, just as in mkdir_all.
    EXPECT_EQ(error_of(atomic_write(dir / "folder", "x")), "io Is a directory (os error 21)");
    EXPECT_EQ(error_of(atomic_write(dir / "file/x.json", "x")), "io File exists (os error 17)");
    EXPECT_EQ(error_of(atomic_write(dir / "file/deeper/x.json", "x")), "io Not a directory (os error 20)");
    // Nothing new appears beside or inside the refused targets.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string> { "file", "folder" }));
    EXPECT_EQ(names_in(dir / "folder"), std::set<std::string> { "inner" });
    EXPECT_EQ(read_file(dir / "file"), "keep");
}

// Every failing step leaves the old bytes in place and no temporary file.
TEST(AtomicWrite, AFailedStepKeepsTheTargetAndRemovesTheTemporaryFile)
{
    // Each case fails the first call of one kind. With errno 0 the write comes up short and is
    // reported as a buffer that could not be written whole.
    struct Case {
        Call call;
        int error;
        std::string expected;
    } const cases[] = {
        { Call::Mkdir, EACCES, "io Permission denied (os error 13)" },
        { Call::Open, EACCES, "io Permission denied (os error 13)" },
        { Call::Write, EIO, "io Input/output error (os error 5)" },
        { Call::Write, 0, "io failed to write whole buffer" },
        { Call::Fsync, EIO, "io Input/output error (os error 5)" },
        { Call::Close, EIO, "io Input/output error (os error 5)" },
        // The rename; for the replace the exchange (an error that is no
        // refusal), or without the exchange the fallback's plain rename.
        { Call::Rename, EXDEV, "io Invalid cross-device link (os error 18)" },
    };
    for (auto how : k_puts) {
        for (auto const& c : cases) {
            TempDir dir;
            std::string const target = dir / "Sub/a.md";
            write_file(target, "old bytes");
            // For the mkdir case Sub is removed so the write has to create it. The failed mkdir
            // must then leave the temporary folder empty.
            if (c.call == Call::Mkdir)
                std::filesystem::remove_all(dir / "Sub");
            FaultyFileSystem files;
            // Only the first call of this kind fails; later calls go through.
            files.fail_nth(c.call, 1, c.error);
            EXPECT_EQ(put(how, files, target, "new bytes", "old bytes"), c.expected)
                << static_cast<int>(c.call) << " " << name_of(how);
            if (c.call == Call::Mkdir) {
                EXPECT_EQ(names_in(dir.path()), std::set<std::string> {});
                continue;
            }
            EXPECT_EQ(read_file(target), "old bytes");
            // Only the target is left in Sub: every failure removed the temporary file.
            EXPECT_EQ(names_in(dir / "Sub"), std::set<std::string> { "a.md" });
        }
    }
}

// Records the steps that make a write durable, and fails the flush of the
// folder, which comes after the new file is already in place.
class DurabilityLog : public fs::ForwardingFileSystem {
public:
    // folder is the target's parent. Its open is told apart by path, and its descriptor is kept so
    // that its fsync, and only that one, can be failed.
    explicit DurabilityLog(std::string folder)
        : ForwardingFileSystem(fs::system_fs())
        , m_folder(std::move(folder))
    {
    }

    std::vector<std::string> steps;

    // Each open is sorted by path: the folder; a name holding .tmp-, logged as a create when
    // O_CREAT is set; and anything else as the target.
    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        auto fd = m_inner.open(path, flags, mode);
        // Opening the folder without O_DIRECTORY is logged under another name, so the expected
        // steps would catch it.
        if (path == m_folder) {
            steps.push_back((flags & O_DIRECTORY) ? "open folder" : "open folder as a file");
            if (fd)
                m_folder_fd = *fd;
        } else if (path.find(".tmp-") != std::string::npos) {
            steps.push_back((flags & O_CREAT) ? "create temp" : "open temp");
        } else {
            steps.push_back("open target");
        }
        return fd;
    }
    // File fsyncs go through, so the write gets as far as the folder flush before anything fails.
    fs::SysResult<void> fsync(int fd) override
    {
        if (fd == m_folder_fd) {
            steps.push_back("fsync folder");
            return fs::sys_fail(EIO);
        }
        steps.push_back("fsync");
        return m_inner.fsync(fd);
    }
    fs::SysResult<void> rename(std::string const& from, std::string const& to) override
    {
        steps.push_back("rename");
        return m_inner.rename(from, to);
    }
    fs::SysResult<void> exchange(std::string const& from, std::string const& to) override
    {
        steps.push_back("exchange");
        return m_inner.exchange(from, to);
    }
    fs::SysResult<void> unlink(std::string const& path) override
    {
        steps.push_back("unlink");
        return m_inner.unlink(path);
    }

private:
    std::string m_folder;
    int m_folder_fd = -1;
};

// The folder is flushed last, after the old file is removed too.
TEST(AtomicWrite, FlushesTheFolderAfterTheRenameAndIgnoresItsFailure)
{
    struct Case {
        Put how;
        std::vector<std::string> steps;
    } const cases[] = {
        { Put::Write, { "create temp", "fsync", "rename", "open folder", "fsync folder" } },
        // The target is looked at before the exchange, and the old file after it.
        { Put::Replace, { "create temp", "fsync", "open target", "exchange", "open temp", "unlink", "open folder", "fsync folder" } },
        // The exchange is refused above the log: after the same look the
        // target is held open across the plain rename.
        { Put::ReplaceWithoutExchange,
            { "create temp", "fsync", "open target", "open target", "rename", "open folder", "fsync folder" } },
    };
    for (auto const& c : cases) {
        TempDir dir;
        std::string const target = dir / "Sub/a.md";
        write_file(target, "old bytes");
        DurabilityLog files(dir / "Sub");
        // The answer is ok even though the folder fsync failed, because the new file was already
        // in place.
        EXPECT_EQ(put(c.how, files, target, "new bytes", "old bytes"), "ok") << name_of(c.how);
        // The steps must match in order: the temporary file is synced before it takes the target's
        // place, and the folder is opened and flushed only at the end.
        EXPECT_EQ(files.steps, c.steps) << name_of(c.how);
        EXPECT_EQ(read_file(target), "new bytes");
        EXPECT_EQ(names_in(dir / "Sub"), std::set<std::string> { "a.md" });
    }
}

TEST(AtomicWrite, NeverFollowsOrTruncatesWhatSitsAtATemporaryName)
{
    TempDir dir;
    std::string const target = dir / "a.md";
    write_file(dir / "victim", "victim bytes");
    write_file(target, "old");
    // The next two counter values are taken by a planted link and a stale file.
    auto probe = temp_sibling_path(target);
    auto n = counter_of(probe);
    std::string stem = probe.substr(0, probe.rfind('-') + 1);
    // The link at n+1 points at victim, so an open that followed it would overwrite victim.
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (stem + std::to_string(n + 1)).c_str()), 0);
    write_file(stem + std::to_string(n + 2), "stale");

    // The write has to pass over both taken names: it must neither follow the link nor truncate
    // the stale file.
    ASSERT_TRUE(atomic_write(target, "new"));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(dir / "victim"), "victim bytes");
    EXPECT_EQ(read_file(stem + std::to_string(n + 2)), "stale");
    // Four names remain: a.md, victim, the link and the stale file. The write left both planted
    // names alone and kept no temporary file of its own.
    EXPECT_EQ(names_in(dir.path()).size(), 4u);
}

TEST(SafeReplaceChecked, KeepsModeOwnerAndXattrsWithANewInodeAndMtimeNow)
{
    TempDir dir;
    std::string const target = dir / "note.md";
    write_file(target, "old");
    // Mode, times and an xattr are set to values a new file would not get, so each one can be told
    // apart after the replace.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    timespec const old_times[2] = { { 978307200, 0 }, { 978307200, 0 } }; // 2001
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), old_times, 0), 0);
    // The value holds a zero byte, which checks that it is copied by length rather than as a C
    // string. A folder that refuses user attributes skips that part instead of failing.
    bool has_xattrs = ::setxattr(target.c_str(), "user.tag", "red\0blue", 8, 0) == 0;
    if (!has_xattrs) {
        ASSERT_EQ(errno, ENOTSUP) << "setxattr failed for another reason";
    }
    auto before = stat_of(target);

    auto const start = std::chrono::system_clock::now();
    ASSERT_EQ(answer_of(safe_replace_checked(fs::system_fs(), target, "new text", "old", k_keep)), "ok");
    auto after = stat_of(target);

    EXPECT_EQ(read_file(target), "new text");
    // A new inode shows the file was replaced, not rewritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // mtime is compared at whole seconds, so the start time is floored to the second as well.
    auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(after.st_mtim.tv_sec));
    EXPECT_GE(mtime, std::chrono::floor<std::chrono::seconds>(start));
    EXPECT_LE(mtime, std::chrono::system_clock::now());
    if (has_xattrs) {
        char value[16] {};
        ASSERT_EQ(::getxattr(target.c_str(), "user.tag", value, sizeof value), 8);
        EXPECT_EQ(std::string(value, 8), std::string("red\0blue", 8));
    } else {
        GTEST_LOG_(INFO) << "xattr part skipped: the temporary folder refuses user.* attributes";
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string> { "note.md" });
}

TEST(SafeReplaceChecked, AMetadataFailureStillSaves)
{
    TempDir dir;
    std::string const target = dir / "note.md";
    write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    (void)::setxattr(target.c_str(), "user.a", "1", 1, 0);
    FaultyFileSystem files;
    // The first fchmod and the first setxattr both fail with EPERM, and the save must still answer
    // ok.
    files.fail_nth(Call::Fchmod, 1, EPERM);
    files.also_fail_nth(Call::SetXattr, 1, EPERM);
    ASSERT_EQ(answer_of(safe_replace_checked(files, target, "new", "old", k_keep)), "ok");
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string> { "note.md" });
}

TEST(SafeReplaceChecked, AMissingTargetIsCreatedWithTheDefaultMode)
{
    TempDir dir;
    ::mode_t mask = ::umask(022);
    // A missing target with an empty checked version is accepted, and the file is created.
    ASSERT_EQ(answer_of(safe_replace_checked(fs::system_fs(), dir / "gone.md", "text", "", k_keep)), "ok");
    ::umask(mask);
    EXPECT_EQ(read_file(dir / "gone.md"), "text");
    // 0666 masked by 022 gives 0644, the mode of a newly created file.
    EXPECT_EQ(stat_of(dir / "gone.md").st_mode & 07777, 0644u);
}

// A 240-byte stem is a valid note name; with a long counter value the plain
// temporary name would pass 255 bytes whatever the process id.
TEST(SafeReplaceChecked, ANoteWithTheLongestStemCanBeSaved)
{
    TempDir dir;
    std::string stem;
    for (int i = 0; i < 80; ++i)
        stem += "あ";
    std::string const name = stem + ".md";
    ASSERT_EQ(name.size(), 243u);
    write_file(dir / name, "old");
    // Pushes the shared counter so the temporary name carries a 19-digit value.
    raise_temp_counter_to(1000000000000000000u);
    // 1 + 243 + 26 = 270 bytes even with pid 1, so the save can only work if the temporary name is
    // shortened.
    ASSERT_GT(1 + name.size() + std::string(".tmp-1-1000000000000000000").size(), 255u);

    ASSERT_EQ(answer_of(safe_replace_checked(fs::system_fs(), dir / name, "new", "old", k_keep)), "ok");
    EXPECT_EQ(read_file(dir / name), "new");
    // No temporary name is left behind, shortened or not.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string> { name });
}

// Another program writes the note at the very moment the new file is put in
// place. The new bytes stand only over the version that was checked; any
// other version stays at the target and is the answer, the line it added
// included. With and without a file system that can exchange two entries.
TEST(SafeReplaceChecked, ReplacesOnlyTheVersionChecked)
{
    std::string const old = "# Note\n\nold text\n";
    std::string const line = "outside line\n";
    // A writer that opened the note before the replace and writes after it.
    int held = -1;
    // At the first hook call this opens the note for appending and keeps the descriptor in held.
    auto open_note = [&](std::string const& target, std::string const&) {
        held = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(held, 0);
    };
    // At the later hook call this writes through held, after the replace.
    auto write_held = [&](std::string const&, std::string const&) {
        ASSERT_EQ(::write(held, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    };
    struct Case {
        char const* name;
        std::function<void(WriterAtReplace&)> plan;
        std::optional<std::string> on_disk; // the other version that stays; none when the new bytes stand
        // exchange and fallback say whether the case runs with the exchange and with the exchange
        // refused.
        bool exchange = true;
        bool fallback = true;
    } const cases[] = {
        { "nobody else writes", [](WriterAtReplace&) {}, std::nullopt },
        { "an append at the replace",
            [&](WriterAtReplace& files) {
                files.at_replace = [&](std::string const& target, std::string const&) { append_file(target, line); };
            },
            old + line },
        { "a write through a descriptor opened before the replace, landing after it",
            [&](WriterAtReplace& files) {
                files.times = 2;
                files.at_replace = open_note;
                files.after_replace = write_held;
            },
            old + line },
        { "a write into the old file after it was compared, before it is removed",
            [&](WriterAtReplace& files) {
                // Only the exchange path leaves the old file under a temporary name before
                // removing it, which is why this case skips the fallback.
                files.before_unlink = [&](std::string const& temp) { append_file(temp, line); };
            },
            old + line, true, false },
        { "the whole file replaced at the replace",
            [&](WriterAtReplace& files) {
                files.at_replace = [&](std::string const& target, std::string const&) {
                    write_file(target + ".theirs", "theirs\n");
                    ASSERT_EQ(::rename((target + ".theirs").c_str(), target.c_str()), 0);
                };
            },
            std::string("theirs\n"), true, false },
        { "the note removed at the replace",
            [&](WriterAtReplace& files) {
                // Once the note is removed, the new bytes stand and no other version is answered.
                files.at_replace = [&](std::string const& target, std::string const&) { ASSERT_EQ(::unlink(target.c_str()), 0); };
            },
            std::nullopt },
        { "a version other than the checked one before the call",
            [&](WriterAtReplace&) {}, std::nullopt },
    };
    for (bool refuse_exchange : { false, true }) {
        for (auto const& c : cases) {
            // A case runs only for the ways it is marked for.
            if (refuse_exchange ? !c.fallback : !c.exchange)
                continue;
            SCOPED_TRACE(std::string(c.name) + (refuse_exchange ? ", no exchange" : ", exchange"));
            TempDir dir;
            std::string const target = dir / "note.md";
            write_file(target, old);
            WriterAtReplace files;
            files.refuse_exchange = refuse_exchange;
            c.plan(files);
            // The stale case is found by its name. It passes only the heading as the checked
            // version, so the target never matches and stays as it was.
            bool const stale = std::string_view(c.name).starts_with("a version other");
            auto answer = safe_replace_checked(files, target, "new text\n", stale ? "# Note\n" : old, k_keep);
            // The descriptor is closed before any assertion can end the test; the comma keeps the
            // reset in the same statement as the close.
            if (held >= 0)
                ::close(held), held = -1;
            ASSERT_TRUE(answer) << answer.error().message;
            std::string const expected_disk = stale ? old : c.on_disk.value_or("new text\n");
            EXPECT_EQ(read_file(target), expected_disk);
            // current is set exactly when another version stands at the target, and then it equals
            // what is on disk.
            if (stale || c.on_disk)
                EXPECT_EQ(answer->current, expected_disk);
            else
                EXPECT_EQ(answer->current, std::nullopt);
            // Only the note is left: no temporary file and no copy kept aside.
            EXPECT_EQ(names_in(dir.path()), std::set<std::string> { "note.md" });
        }
    }
}

// Failures at the exchange and at the look at the old file leave the old
// file at the target, and no temporary file.
TEST(SafeReplaceChecked, AFailureKeepsTheOldFile)
{
    struct Case {
        Put how;
        Call call;
        int n;
        int error;
        std::string expected;
    } const cases[] = {
        { Put::Replace, Call::Rename, 1, EIO, "io Input/output error (os error 5)" }, // the exchange
        { Put::Replace, Call::Open, 3, EMFILE, "io Too many open files (os error 24)" }, // the old file swapped away, to compare it
        // The old file, to hold it open across the plain rename.
        { Put::ReplaceWithoutExchange, Call::Open, 3, EACCES, "io Permission denied (os error 13)" },
    };
    for (auto const& c : cases) {
        TempDir dir;
        std::string const target = dir / "note.md";
        write_file(target, "old");
        FaultyFileSystem files;
        files.fail_nth(c.call, c.n, c.error);
        EXPECT_EQ(put(c.how, files, target, "new", "old"), c.expected) << name_of(c.how);
        EXPECT_EQ(read_file(target), "old");
        // Only the note is left, so the new temporary file was removed as well.
        EXPECT_EQ(names_in(dir.path()), std::set<std::string> { "note.md" });
    }
}

// A file system that refuses the exchange saves through the fallback. Once
// the new bytes stand at the target nothing that fails can lose them: the
// save is done, and a page told otherwise would think it lost.
TEST(SafeReplaceChecked, SavesThroughARefusedExchangeAndPastAFailureOnceTheNewFileIsInPlace)
{
    // EINVAL, ENOSYS and EOPNOTSUPP from the exchange count as a refusal and take the fallback.
    // EIO at the exchange, in the test above, fails the save instead.
    struct Case {
        char const* name;
        Put how;
        Call call;
        int n;
        int error;
        bool old_file_stays = false;
    } const cases[] = {
        { "the exchange refused (EINVAL)", Put::Replace, Call::Rename, 1, EINVAL },
        { "the exchange refused (ENOSYS)", Put::Replace, Call::Rename, 1, ENOSYS },
        { "the exchange refused (EOPNOTSUPP)", Put::Replace, Call::Rename, 1, EOPNOTSUPP },
        // It stays under its hidden temporary name, unchanged.
        { "the removal of the old file", Put::Replace, Call::Unlink, 1, EIO, true },
        { "the close of the old file", Put::Replace, Call::Close, 2, EIO },
        { "the close of the old file held across the rename", Put::ReplaceWithoutExchange, Call::Close, 2, EIO },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string const target = dir / "note.md";
        write_file(target, "old");
        FaultyFileSystem files;
        files.fail_nth(c.call, c.n, c.error);
        EXPECT_EQ(put(c.how, files, target, "new", "old"), "ok");
        EXPECT_EQ(read_file(target), "new");
        auto names = names_in(dir.path());
        // There is one name when the old file was removed, and two when removing it failed.
        ASSERT_EQ(names.size(), c.old_file_stays ? 2u : 1u);
        for (auto const& name : names) {
            if (name == "note.md")
                continue;
            // Any extra name is the hidden temporary form of note.md still holding the old bytes,
            // so nothing is lost.
            EXPECT_TRUE(name.starts_with(".note.md.tmp-")) << name;
            EXPECT_EQ(read_file(dir / name), "old");
        }
    }
}

TEST(UniqueName, TakesTheFirstNameFreeOfExactCaseAndNormalisationClashes)
{
    TempDir dir;
    write_file(dir / "Plan.md", "");
    write_file(dir / "plan 2.MD", "");
    write_file(dir / "Cafe\xCC\x81.md", ""); // é decomposed
    write_file(dir / "image.png", "");
    write_file(dir / "image-2.png", "");
    std::filesystem::create_directories(dir / "Photos");
    ASSERT_EQ(::symlink("nowhere", (dir / "Dangling.md").c_str()), 0);
    // A name that is not valid UTF-8 sits in the folder, and the cases must still come out right
    // with it there.
    write_file(dir / "\xFF.md", "");

    auto& files = fs::system_fs();
    // Clashes ignore case, also in the extension, and ignore Unicode normalisation. A folder or a
    // dangling link takes a name just as a file does. The separator goes between the stem and the
    // number, and numbering starts at 2.
    struct Case {
        std::string stem;
        std::string extension;
        char separator;
        std::string expected;
    } const cases[] = {
        { "Plan", ".md", ' ', "Plan 3.md" },
        { "PLAN", ".md", ' ', "PLAN 3.md" },
        { "Caf\xC3\xA9", ".md", ' ', "Caf\xC3\xA9 2.md" },
        { "image", ".png", '-', "image-3.png" },
        { "Photos", "", ' ', "Photos 2" },
        { "Dangling", ".md", ' ', "Dangling 2.md" },
        { "Fresh", ".md", ' ', "Fresh.md" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(unique_name(files, dir.path(), c.stem, c.extension, c.separator, std::nullopt), c.expected) << c.stem;

    // Renaming Plan.md to "plan" in place: the note itself is no clash.
    auto plan = stat_of(dir / "Plan.md");
    // self is the note's device and inode. A name whose only clash is that entry counts as free,
    // so a rename that changes only the case keeps the name.
    EntryId self { static_cast<uint64_t>(plan.st_dev), static_cast<uint64_t>(plan.st_ino) };
    EXPECT_EQ(unique_name(files, dir.path(), "plan", ".md", ' ', self), "plan.md");
    EXPECT_EQ(unique_name(files, dir.path(), "Plan", ".md", ' ', self), "Plan.md");
}

TEST(UniqueName, AnUnlistableFolderLeavesTheExactTestAlone)
{
    TempDir dir;
    write_file(dir / "plan.md", "");
    FaultyFileSystem files;
    // With the listing refused, only the exact name is tested. Plan.md does not exist, so it is
    // free, and the case clash with plan.md goes unseen.
    files.fail_nth(Call::ListDir, 1, EACCES);
    EXPECT_EQ(unique_name(files, dir.path(), "Plan", ".md", ' ', std::nullopt), "Plan.md");
    // A folder that does not exist also gives the plain name.
    EXPECT_EQ(unique_name(files, dir / "missing", "Plan", ".md", ' ', std::nullopt), "Plan.md");
}

TEST(OwnWrites, EntriesAgeOutOnTheNextRecord)
{
    using namespace std::chrono_literals;
    // A fixed start time makes the ages exact. Old entries are pruned only when a new one is
    // recorded.
    auto const t0 = OwnWriteRegistry::Clock::time_point(1000s);
    struct Case {
        std::chrono::milliseconds later;
        bool old_entry_stays;
    } const cases[] = {
        { 10s, true },
        { 29900ms, true },
        { 30s, false },
        { 45s, false },
        { -5s, true }, // an entry from the future stays
    };
    // An entry 30 s old or more is dropped and a younger one stays, so 29.9 s keeps it. A negative
    // age also keeps it.
    for (auto const& c : cases) {
        OwnWriteRegistry registry;
        record_own_write(registry, "a.md", t0);
        record_own_write(registry, "b.md", t0 + c.later);
        EXPECT_EQ(registry.last_write("a.md").has_value(), c.old_entry_stays) << c.later.count();
        EXPECT_EQ(registry.last_write("b.md"), t0 + c.later);
    }

    OwnWriteRegistry registry;
    record_own_write(registry, "a.md", t0);
    // Recording the same path again replaces its time instead of adding a second entry.
    record_own_write(registry, "a.md", t0 + 10s);
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_EQ(registry.last_write("a.md"), t0 + 10s);

    // The plain call reads the steady clock.
    OwnWriteRegistry live;
    // This entry is 31 s old by the steady clock, so the next plain record drops it.
    record_own_write(live, "old.md", OwnWriteRegistry::Clock::now() - 31s);
    record_own_write(live, "Sub/c.md");
    EXPECT_EQ(live.size(), 1u);
    EXPECT_TRUE(live.last_write("Sub/c.md"));
}

class CopyTree : public testing::Test {
protected:
    void SetUp() override
    {
        write_file(from / "a.md", "alpha");
        write_file(from / ".hidden", "h");
        write_file(from / ".quillmere/state.json", "{}");
        write_file(from / "Sub/b.md", "beta");
        write_file(from / "Sub/.quillmere/x", "deep");
        // 3 MiB of data, compared byte for byte after the copy.
        write_file(from / "Sub/assets/p.png", std::string(3 << 20, 'p'));
        std::filesystem::create_directories(to.path());
        ASSERT_EQ(::chmod((from / "Sub/b.md").c_str(), 0600), 0);
        ASSERT_EQ(::symlink("a.md", (from / "link.md").c_str()), 0);
        ASSERT_EQ(::symlink("Sub", (from / "Linked").c_str()), 0);
    }

    TempDir from;
    TempDir to;
};

TEST_F(CopyTree, CopiesFilesAndFoldersButNotLinksOrTheTopAppFolder)
{
    ASSERT_TRUE(copy_tree(fs::system_fs(), from.path(), to.path(), SkipAppFolder::Yes));
    // Only the top-level .quillmere is skipped. The nested one and hidden files are copied, and
    // both links are left out.
    EXPECT_EQ(names_in(to.path()), (std::set<std::string> { "a.md", ".hidden", "Sub" }));
    EXPECT_EQ(names_in(to / "Sub"), (std::set<std::string> { "b.md", ".quillmere", "assets" }));
    EXPECT_EQ(read_file(to / "Sub/b.md"), "beta");
    EXPECT_EQ(read_file(to / "Sub/.quillmere/x"), "deep");
    EXPECT_EQ(read_file(to / "Sub/assets/p.png"), read_file(from / "Sub/assets/p.png"));
    // The 0600 mode is carried over to the copy.
    EXPECT_EQ(stat_of(to / "Sub/b.md").st_mode & 07777, 0600u);

    TempDir all;
    // SkipAppFolder::No copies the top-level app folder as well.
    ASSERT_TRUE(copy_tree(fs::system_fs(), from.path(), all.path(), SkipAppFolder::No));
    EXPECT_EQ(read_file(all / ".quillmere/state.json"), "{}");
}

TEST_F(CopyTree, AnExistingSubfolderEndsTheCopy)
{
    // Folders are created without replacing what is there, so an existing Sub ends the copy with
    // EEXIST.
    std::filesystem::create_directories(to / "Sub");
    EXPECT_EQ(error_of(copy_tree(fs::system_fs(), from.path(), to.path(), SkipAppFolder::Yes)),
        "io File exists (os error 17)");
    EXPECT_EQ(error_of(copy_tree(fs::system_fs(), from / "missing", to.path(), SkipAppFolder::Yes)),
        "io No such file or directory (os error 2)");
}

// Each way of copying data gives the same bytes; a failure leaves nothing.
TEST_F(CopyTree, FileCopyFallsBackAndNeverLeavesAPartialFile)
{
    // The xattr is set where the folder allows it, to check that it is carried over.
    std::string const source = from / "Sub/assets/p.png";
    (void)::setxattr(source.c_str(), "user.origin", "camera", 6, 0);
    // The copy tries a clone first, then a copy range, then plain writes. EOPNOTSUPP from the
    // clone and EXDEV from the copy range fall through to the next way. ENOSPC from the copy
    // range, or a failed write, ends the copy.
    struct Case {
        std::vector<std::pair<Call, int>> faults;
        std::string expected;
    } const cases[] = {
        { {}, "ok" },
        { { { Call::Clone, EOPNOTSUPP } }, "ok" },
        { { { Call::Clone, EOPNOTSUPP }, { Call::CopyRange, EXDEV } }, "ok" },
        { { { Call::Clone, EOPNOTSUPP }, { Call::CopyRange, ENOSPC } }, "io No space left on device (os error 28)" },
        { { { Call::Clone, EOPNOTSUPP }, { Call::CopyRange, EXDEV }, { Call::Write, EIO } }, "io Input/output error (os error 5)" },
    };
    int round = 0;
    for (auto const& c : cases) {
        FaultyFileSystem files;
        // also_fail_nth adds each fault to the others, so several kinds of call can fail in one
        // case.
        for (auto [call, error] : c.faults)
            files.also_fail_nth(call, 1, error);
        // Each case gets its own destination, because a file left by one case would make the next
        // fail with EEXIST.
        std::string const copy = to / ("copy" + std::to_string(round++));
        EXPECT_EQ(error_of(copy_file(files, source, copy)), c.expected);
        if (c.expected != "ok") {
            // A failed copy removes its partial destination.
            EXPECT_FALSE(std::filesystem::exists(copy));
            continue;
        }
        EXPECT_EQ(read_file(copy), read_file(source));
        char value[16] {};
        // The xattr is checked only where the source really has it.
        if (::getxattr(source.c_str(), "user.origin", value, sizeof value) == 6) {
            EXPECT_EQ(::getxattr(copy.c_str(), "user.origin", value, sizeof value), 6);
        }
    }
    // An existing destination is never overwritten.
    write_file(to / "taken", "mine");
    EXPECT_EQ(error_of(copy_file(fs::system_fs(), source, to / "taken")), "io File exists (os error 17)");
    EXPECT_EQ(read_file(to / "taken"), "mine");
}

}
}
