// The capture commands' argument records (one table of argument values and
// usage texts) and the capture draft file on a temp folder, with faults placed
// on its writes.

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/capture/capture_args.hpp"
#include "app/capture/draft.hpp"
#include "core/support/path_faults.hpp"

namespace qm::app {
namespace {

using Json = nlohmann::json;

// One row of the table. All three decoders read the same args text; each optional holds the value
// its decoder must produce, or nullopt when it must refuse.
struct ArgsCase {
    char const* name;
    char const* args; // JSON text; "" for an absent args member
    std::optional<HideArgs> hide;
    std::optional<ResizeArgs> resize;
    std::optional<DraftArgs> draft;
};

// Test output names the case rather than dumping its bytes.
void PrintTo(ArgsCase const& c, std::ostream* out) { *out << c.name; }

std::optional<Json> parse(char const* text)
{
    // The empty string stands for an absent args member; every other row is valid JSON text.
    if (*text == 0)
        return std::nullopt;
    return Json::parse(text);
}

class CaptureArgs : public testing::TestWithParam<ArgsCase> { };

TEST_P(CaptureArgs, DecodesOrRefusesWithTheUsageText)
{
    auto const& c = GetParam();
    auto args = parse(c.args);
    auto hide = decode_hide_args(args);
    auto resize = decode_resize_args(args);
    auto draft = decode_draft_args(args);
    // A refusal must carry the invalid_args code and that command's exact usage text.
    if (c.hide)
        EXPECT_EQ(hide, *c.hide);
    else
        EXPECT_EQ(hide.error(), (CommandError { "invalid_args", "capture_hide takes { saved?, open? }" }));
    if (c.resize)
        EXPECT_EQ(resize, *c.resize);
    else
        EXPECT_EQ(resize.error(), (CommandError { "invalid_args", "capture_resize takes { height }" }));
    if (c.draft)
        EXPECT_EQ(draft, *c.draft);
    else
        EXPECT_EQ(draft.error(), (CommandError { "invalid_args", "capture_draft_set takes { text }" }));
}

// With no arguments it gives the decoded form of absent, null, {} and [], with no saved path and
// open false.
HideArgs hidden(std::optional<std::string> saved = std::nullopt, bool open = false)
{
    return { std::move(saved), open };
}

// Absent, null and empty inputs pass for hide but not for resize or draft, which need their
// member. Unknown keys are ignored and nulls count as absent. An array is read by position:
// ["Inbox/a.md", true, ...] feeds saved and open to hide and its first element to draft. Bare
// scalars are refused by all three.
INSTANTIATE_TEST_SUITE_P(Table, CaptureArgs, testing::Values(
    ArgsCase { "Empty", "{}", hidden(), std::nullopt, std::nullopt },
    ArgsCase { "Absent", "", hidden(), std::nullopt, std::nullopt },
    ArgsCase { "Null", "null", hidden(), std::nullopt, std::nullopt },
    ArgsCase { "SavedAndOpen", R"({"saved":"Inbox/a.md","open":true})", hidden("Inbox/a.md", true), std::nullopt, std::nullopt },
    ArgsCase { "NullsCountAsAbsent", R"({"saved":null,"open":null})", hidden(), std::nullopt, std::nullopt },
    ArgsCase { "ExtraKeysIgnored", R"({"saved":"a.md","colour":5,"height":120,"text":"t"})", hidden("a.md"), ResizeArgs { 120 }, DraftArgs { "t" } },
    ArgsCase { "SavedNotAString", R"({"saved":5})", std::nullopt, std::nullopt, std::nullopt },
    ArgsCase { "OpenNotABoolean", R"({"open":"yes"})", std::nullopt, std::nullopt, std::nullopt },
    ArgsCase { "Positional", R"(["Inbox/a.md", true, "extra"])", hidden("Inbox/a.md", true), std::nullopt, DraftArgs { "Inbox/a.md" } },
    ArgsCase { "PositionalNumber", "[120.5]", std::nullopt, ResizeArgs { 120.5 }, std::nullopt },
    ArgsCase { "EmptyArray", "[]", hidden(), std::nullopt, std::nullopt },
    ArgsCase { "Integer", R"({"height":96})", hidden(), ResizeArgs { 96 }, std::nullopt },
    ArgsCase { "Negative", R"({"height":-5})", hidden(), ResizeArgs { -5 }, std::nullopt },
    ArgsCase { "HeightAsText", R"({"height":"96"})", hidden(), std::nullopt, std::nullopt },
    ArgsCase { "EmptyText", R"({"text":""})", hidden(), std::nullopt, DraftArgs { "" } },
    ArgsCase { "TextNotAString", R"({"text":["a"]})", hidden(), std::nullopt, std::nullopt },
    ArgsCase { "AString", R"("text")", std::nullopt, std::nullopt, std::nullopt },
    ArgsCase { "ANumber", "7", std::nullopt, std::nullopt, std::nullopt },
    ArgsCase { "ABoolean", "true", std::nullopt, std::nullopt, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

class CaptureDraft : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh folder, and the draft path is derived from a settings file inside
        // it.
        char pattern[] = "/tmp/qm-draft-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_path = capture_draft_path(m_dir + "/settings.json");
    }
    void TearDown() override
    {
        // Write permission comes back first, so remove_all can clear a folder that a test made
        // read-only.
        std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(m_dir);
    }

    [[nodiscard]] std::string bytes_on_disk() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (auto const& entry : std::filesystem::directory_iterator(m_dir))
            found.push_back(entry.path().filename().string());
        // Sorted so that comparisons do not depend on the order the directory yields entries.
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string m_dir;
    std::string m_path;
};

TEST_F(CaptureDraft, LivesBesideTheSettingsFile)
{
    EXPECT_EQ(m_path, m_dir + "/capture-text.txt");
    EXPECT_EQ(capture_draft_path("/settings.json"), "/capture-text.txt");
    EXPECT_EQ(capture_draft_path("settings.json"), "capture-text.txt");
}

TEST_F(CaptureDraft, HoldsExactlyTheTextAndGoesWithTheEmptyText)
{
    auto& files = fs::system_fs();
    // A missing file reads as an empty draft.
    EXPECT_EQ(read_capture_draft(files, m_path), "");
    ASSERT_TRUE(write_capture_draft(files, m_path, "a\r\nb"));
    EXPECT_EQ(bytes_on_disk(), "a\r\nb");
    EXPECT_EQ(names(), std::vector<std::string> { "capture-text.txt" });
    EXPECT_EQ(read_capture_draft(files, m_path), "a\r\nb");
    ASSERT_TRUE(write_capture_draft(files, m_path, "半句话 ✍️"));
    EXPECT_EQ(read_capture_draft(files, m_path), "半句话 ✍️");

    // Writing the empty text removes the file, and a second removal with nothing left to remove
    // still succeeds.
    ASSERT_TRUE(write_capture_draft(files, m_path, ""));
    EXPECT_EQ(names(), std::vector<std::string> {});
    EXPECT_TRUE(write_capture_draft(files, m_path, "")) << "no draft to remove is fine";
}

TEST_F(CaptureDraft, ReadsBytesThatAreNotUtf8AndThingsThatAreNotFilesAsNoDraft)
{
    { std::ofstream(m_path, std::ios::binary) << "ok\xff\xfe"; }
    EXPECT_EQ(read_capture_draft(fs::system_fs(), m_path), "");
    std::filesystem::remove(m_path);
    std::filesystem::create_directory(m_path);
    EXPECT_EQ(read_capture_draft(fs::system_fs(), m_path), "");
    std::filesystem::remove(m_path);
    std::filesystem::create_symlink("/etc/hostname", m_path);
    EXPECT_EQ(read_capture_draft(fs::system_fs(), m_path), "") << "a link is never followed";
}

TEST_F(CaptureDraft, AFailedWriteAnswersIoAndLeavesTheOldDraftWhole)
{
    ASSERT_TRUE(write_capture_draft(fs::system_fs(), m_path, "the old draft"));
    test::PathFaultFileSystem faulty(fs::system_fs());
    for (auto call : { "open", "rename" }) {
        // Fails open or rename with ENOSPC on any path other than the draft's own, so the write
        // fails while working on another file. The old draft must stay whole, with no extra file
        // left beside it.
        faulty.fault = [&](std::string_view name, std::string const& path) {
            return name == call && path != m_path ? ENOSPC : 0;
        };
        auto written = write_capture_draft(faulty, m_path, "the new draft");
        ASSERT_FALSE(written) << call;
        EXPECT_EQ(written.error().code, "io");
        EXPECT_NE(written.error().message.find("No space left on device"), std::string::npos) << written.error().message;
        EXPECT_EQ(bytes_on_disk(), "the old draft");
        EXPECT_EQ(names(), std::vector<std::string> { "capture-text.txt" }) << "no temporary sibling is left";
    }
    // With the empty text the write becomes a removal; a failed unlink must report io and leave
    // the old draft in place.
    faulty.fault = [&](std::string_view name, std::string const&) { return name == "unlink" ? EIO : 0; };
    auto removed = write_capture_draft(faulty, m_path, "");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().code, "io");
    EXPECT_EQ(bytes_on_disk(), "the old draft");
}

TEST_F(CaptureDraft, AReadOnlyFolderAnswersIo)
{
    // The root user ignores permission bits, so the folder below would not refuse the write.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the fault test above covers the answer";
    ASSERT_TRUE(write_capture_draft(fs::system_fs(), m_path, "kept"));
    // Read and search but no write permission on the folder, so nothing new can be created in it.
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto written = write_capture_draft(fs::system_fs(), m_path, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, "io");
    EXPECT_EQ(bytes_on_disk(), "kept");
}

}
}
