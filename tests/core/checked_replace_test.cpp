#include "checked_replace.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "conflict_copy.hpp"
#include "support/fixtures.hpp"

namespace qm {
namespace {

using test::append_file;
using test::read_file;
using test::TempDir;
using test::write_file;

// Another program acting at a step of the save: right before the n-th time a
// temporary file is exchanged or renamed onto the note, right after it, or
// right after the n-th temporary name is removed. With `refuse_exchange` the
// file system cannot exchange and the save takes its plain rename.
class AtSteps : public fs::ForwardingFileSystem {
public:
    enum class At {
        BeforeSwap,
        AfterSwap,
        AfterRemoval,
    };
    std::map<std::pair<At, int>, std::function<void()>> hooks;
    bool refuse_exchange = false;

    AtSteps()
        : ForwardingFileSystem(fs::system_fs())
    {
    }

    fs::SysResult<void> exchange(std::string const& from, std::string const& to) override
    {
        if (refuse_exchange)
            return fs::sys_fail(EINVAL);
        return swap(from, [&] { return m_inner.exchange(from, to); });
    }
    fs::SysResult<void> rename(std::string const& from, std::string const& to) override
    {
        return swap(from, [&] { return m_inner.rename(from, to); });
    }
    fs::SysResult<void> unlink(std::string const& path) override
    {
        auto removed = m_inner.unlink(path);
        if (removed && is_temp(path))
            run(At::AfterRemoval, ++m_removals);
        return removed;
    }

private:
    static bool is_temp(std::string const& path)
    {
        return std::filesystem::path(path).filename().string().find(".tmp-") != std::string::npos;
    }
    void run(At at, int n)
    {
        if (auto hook = hooks.find({ at, n }); hook != hooks.end())
            hook->second();
    }
    template<typename Step>
    fs::SysResult<void> swap(std::string const& from, Step step)
    {
        if (!is_temp(from))
            return step();
        int const n = ++m_swaps;
        run(At::BeforeSwap, n);
        auto done = step();
        if (done)
            run(At::AfterSwap, n);
        return done;
    }
    int m_swaps = 0;
    int m_removals = 0;
};

using At = AtSteps::At;

// Another program's ways of writing the note.
void rename_over(std::string const& note, std::string const& bytes)
{
    write_file(note + ".theirs", bytes);
    ASSERT_EQ(::rename((note + ".theirs").c_str(), note.c_str()), 0);
}
void delete_and_recreate(std::string const& note, std::string const& bytes)
{
    ASSERT_EQ(::unlink(note.c_str()), 0);
    write_file(note, bytes);
}

// Every line another program wrote stands in the note or in a "(conflict)"
// note beside it, nothing is left under a temporary name, a conflict answer
// is what the note holds, and the answer names exactly the copies kept.
TEST(SafeReplaceChecked, NothingAnotherProgramWroteIsRemovedAtAnyStep)
{
    std::string const old = "a\n";
    std::string const mine = "a\np\n";
    int held = -1;
    struct Case {
        char const* name;
        std::function<void(AtSteps&, std::string const& note)> plan;
        std::vector<std::string> outside; // the lines another program wrote
        bool exchange = true;
        bool fallback = false;
    } const cases[] = {
        { "an append before the exchange, another after it",
            [](AtSteps& files, std::string const& note) {
                files.hooks[{ At::BeforeSwap, 1 }] = [=] { append_file(note, "Y\n"); };
                files.hooks[{ At::AfterSwap, 1 }] = [=] { append_file(note, "X\n"); };
            },
            { "Y", "X" } },
        { "a rename over the note before the exchange, another after it",
            [](AtSteps& files, std::string const& note) {
                files.hooks[{ At::BeforeSwap, 1 }] = [=] { rename_over(note, "a\nw1\n"); };
                files.hooks[{ At::AfterSwap, 1 }] = [=] { rename_over(note, read_file(note) + "w2\n"); };
            },
            { "w1", "w2" } },
        { "an append before the exchange, the note deleted and written anew after it",
            [](AtSteps& files, std::string const& note) {
                files.hooks[{ At::BeforeSwap, 1 }] = [=] { append_file(note, "Y\n"); };
                files.hooks[{ At::AfterSwap, 1 }] = [=] { delete_and_recreate(note, read_file(note) + "Z\n"); };
            },
            { "Y", "Z" } },
        // The writer held the old file open from before the save and writes
        // into it after its last look, then appends by path to the new file:
        // the late bytes cannot be put back over the new ones.
        { "a late write into the old file after its removal, then an append",
            [&](AtSteps& files, std::string const& note) {
                files.hooks[{ At::BeforeSwap, 1 }] = [&, note] { held = ::open(note.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); };
                auto late = [&, note] {
                    ASSERT_EQ(::write(held, "Y\n", 2), 2);
                    append_file(note, "X\n");
                };
                // Without the exchange the old file is never removed: it goes with the rename.
                files.hooks[{ files.refuse_exchange ? At::AfterSwap : At::AfterRemoval, 1 }] = late;
            },
            { "Y", "X" }, true, true },
    };
    for (bool refuse_exchange : { false, true }) {
        for (auto const& c : cases) {
            if (refuse_exchange ? !c.fallback : !c.exchange)
                continue;
            SCOPED_TRACE(std::string(c.name) + (refuse_exchange ? ", no exchange" : ", exchange"));
            TempDir dir;
            std::string const note = dir / "note.md";
            write_file(note, old);
            AtSteps files;
            files.refuse_exchange = refuse_exchange;
            c.plan(files, note);
            auto answer = safe_replace_checked(files, note, mine, old, { "note (conflict)", ".md" });
            if (held >= 0)
                ::close(held), held = -1;
            ASSERT_TRUE(answer) << answer.error().message;

            std::string const on_disk = read_file(note);
            if (answer->current)
                EXPECT_EQ(*answer->current, on_disk);
            else
                EXPECT_EQ(on_disk, mine);
            std::string everything = on_disk;
            std::set<std::string> copies;
            for (auto const& entry : std::filesystem::directory_iterator(dir.path())) {
                std::string const name = entry.path().filename().string();
                EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name << " is left";
                if (name == "note.md")
                    continue;
                EXPECT_TRUE(name.starts_with("note (conflict)") && name.ends_with(".md")) << name;
                copies.insert(entry.path().string());
                everything += read_file(entry.path().string());
            }
            EXPECT_EQ(std::set<std::string>(answer->kept.begin(), answer->kept.end()), copies);
            for (auto const& line : c.outside)
                EXPECT_NE(everything.find(line + "\n"), std::string::npos) << line << " is lost; the note holds " << on_disk;
        }
    }
}

// The file the swap back brings away from the note's name goes only when it
// is the new file unchanged, and a copy kept takes the next free name.
TEST(SafeReplaceChecked, TheSwapBackRemovesOnlyTheNewFileUnchanged)
{
    TempDir dir;
    std::string const note = dir / "note.md";
    write_file(note, "a\n");
    write_file(dir / "note (conflict).md", "an earlier copy\n");
    AtSteps files;
    files.hooks[{ At::BeforeSwap, 1 }] = [&] { append_file(note, "Y\n"); };
    auto answer = safe_replace_checked(files, note, "a\np\n", "a\n", { "note (conflict)", ".md" });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->current, "a\nY\n");
    EXPECT_TRUE(answer->kept.empty());
    EXPECT_EQ(read_file(dir / "note (conflict).md"), "an earlier copy\n");
    EXPECT_EQ(std::filesystem::exists(dir / "note (conflict) 2.md"), false);

    AtSteps again;
    again.hooks[{ At::BeforeSwap, 1 }] = [&] { append_file(note, "Y2\n"); };
    again.hooks[{ At::AfterSwap, 1 }] = [&] { append_file(note, "X\n"); };
    answer = safe_replace_checked(again, note, "a\nY\np\n", "a\nY\n", { "note (conflict)", ".md" });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->current, "a\nY\nY2\n");
    ASSERT_EQ(answer->kept, std::vector<std::string> { dir / "note (conflict) 2.md" });
    EXPECT_EQ(read_file(dir / "note (conflict) 2.md"), "a\nY\np\nX\n");
}

TEST(ConflictCopy, TheStemInEitherLanguageKeepsWithinTheLimit)
{
    EXPECT_EQ(conflict_stem("Plan", "en"), "Plan (conflict)");
    EXPECT_EQ(conflict_stem("Plan", "zh-Hans"), "Plan（冲突）");
    std::string const long_stem = std::string(195, 'x') + " e\xCC\x81";
    std::string const cut = conflict_stem(long_stem, "en");
    EXPECT_LE(cut.size(), 200u);
    EXPECT_EQ(cut, std::string(189, 'x') + " (conflict)");
    EXPECT_EQ(interface_language("zh-Hans"), "zh-Hans");
    EXPECT_EQ(interface_language("en"), "en");
}

}
}
