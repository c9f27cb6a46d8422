/*
 * Calls dispatch by operation name with JSON arguments and checks its answers as plain text. The
 * answer helper turns each result into one string: "ok" with the compact JSON dump, or the error
 * code and message, so every expectation is a single string comparison. DispatchTest gives each
 * test a fresh temporary folder whose Notes subfolder is the workspace root but is not created in
 * SetUp. CallCounter wraps the system file system to show that argument values that do not decode
 * are refused before the disk is touched.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dispatch.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"

namespace qm {
namespace {

using Json = nlohmann::json;

// On success the result is "ok " followed by the dump; on failure it is the code, one space and
// the message.
std::string answer(Workspace& ws, std::string_view op, Json args)
{
    auto result = dispatch(ws, op, std::move(args));
    if (result)
        return "ok " + result->dump();
    return result.error().code + " " + result.error().message;
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Notes is left uncreated, so a test can see the workspace_missing answer and see
        // workspaceInfo create the root.
        ws.root = dir / "Notes";
        ws.settings_path = dir / "settings.json";
    }
    test::TempDir dir;
    Workspace ws;
};

TEST_F(DispatchTest, UnknownNamesAreRefusedWhateverTheArguments)
{
    EXPECT_EQ(answer(ws, "NoteRead", Json::object()), R"(unknown_method unknown method "NoteRead")");
    EXPECT_EQ(answer(ws, "", Json(7)), R"(unknown_method unknown method "")");
    EXPECT_EQ(answer(ws, "a\nb", Json()), R"(unknown_method unknown method "a\nb")");
}

TEST_F(DispatchTest, OperationsWithoutArgumentsTakeOnlyNullOrAnEmptyObject)
{
    test::write_file(dir / "Notes/a.md", "a");
    // Each operation that takes no arguments gets five values that are neither null nor an empty
    // object: a non-empty object, an array, a string, a number and a bool. Every one must be
    // refused with a message that names that operation.
    for (std::string_view op : { "workspaceInfo", "treeList", "trashList", "trashEmpty", "stateGet", "settingsGet" }) {
        std::string const refusal = fmt::format("invalid_args {} takes no arguments", op);
        for (Json const& bad : { Json { { "x", 1 } }, Json::array(), Json(""), Json(0), Json(false) })
            EXPECT_EQ(answer(ws, op, bad), refusal) << op << " " << bad.dump();
    }
    // Only the first three characters are compared, because the listing also holds the note
    // written above.
    EXPECT_EQ(answer(ws, "treeList", Json()).substr(0, 3), "ok ");
    EXPECT_EQ(answer(ws, "treeList", Json::object()).substr(0, 3), "ok ");
}

TEST_F(DispatchTest, ArgumentsDecodeBeforeTheRootRule)
{
    // The order of these checks shows the order in dispatch. A value that does not decode is
    // refused first. A relative path then reaches the missing root, but a backslash in the path is
    // refused as invalid_path even while the root is missing. workspaceInfo then answers created
    // true, and the later listing shows an Inbox folder in the new root.
    EXPECT_EQ(answer(ws, "noteRead", Json()), "invalid_args missing field `path`");
    EXPECT_EQ(answer(ws, "noteRead", Json("a.md")), "invalid_args invalid type: string \"a.md\", expected struct PathArgs");
    EXPECT_EQ(answer(ws, "noteRead", Json { { "path", "a.md" } }), "workspace_missing " + (dir / "Notes") + " does not exist");
    EXPECT_EQ(answer(ws, "noteRead", Json { { "path", "a\\b.md" } }), R"(invalid_path "a\\b.md": use / as the separator)");
    EXPECT_EQ(answer(ws, "workspaceInfo", Json()), R"(ok {"created":true})");
    EXPECT_EQ(answer(ws, "treeList", Json()), R"(ok {"folders":[{"dir":"","name":"Inbox","path":"Inbox"}],"notes":[]})");
}

// Counts every call that reaches the disk.
class CallCounter : public fs::ForwardingFileSystem {
public:
    // Every override below adds one to calls and then hands the call on, so the eleven calls
    // listed here are counted. Calls on methods that are not overridden pass through without being
    // counted.
    CallCounter()
        : ForwardingFileSystem(fs::system_fs())
    {
    }
    // This total is never reset. The zero check in the loop therefore also proves that no earlier
    // operation name touched the disk.
    int calls = 0;

    fs::SysResult<fs::FileStat> stat(std::string const& p) override { ++calls; return m_inner.stat(p); }
    fs::SysResult<fs::FileStat> lstat(std::string const& p) override { ++calls; return m_inner.lstat(p); }
    fs::SysResult<std::vector<fs::DirEntry>> list_dir(std::string const& p) override { ++calls; return m_inner.list_dir(p); }
    fs::SysResult<int> open(std::string const& p, int flags, uint32_t mode) override { ++calls; return m_inner.open(p, flags, mode); }
    fs::SysResult<std::vector<std::string>> list_xattrs(std::string const& p) override { ++calls; return m_inner.list_xattrs(p); }
    fs::SysResult<std::string> get_xattr(std::string const& p, std::string const& n) override { ++calls; return m_inner.get_xattr(p, n); }
    fs::SysResult<void> mkdir(std::string const& p, uint32_t mode) override { ++calls; return m_inner.mkdir(p, mode); }
    fs::SysResult<void> rename(std::string const& a, std::string const& b) override { ++calls; return m_inner.rename(a, b); }
    fs::SysResult<void> rename_no_replace(std::string const& a, std::string const& b) override { ++calls; return m_inner.rename_no_replace(a, b); }
    fs::SysResult<void> unlink(std::string const& p) override { ++calls; return m_inner.unlink(p); }
    fs::SysResult<void> rmdir(std::string const& p) override { ++calls; return m_inner.rmdir(p); }
};

// Every name is in the table, and an argument value that does not decode is
// refused before anything on disk is looked at.
TEST_F(DispatchTest, EveryOperationIsInTheTableAndRefusesBadArgumentsWithoutTouchingTheDisk)
{
    test::write_file(dir / "Notes/a.md", "a");
    CallCounter counter;
    // From here on the workspace reaches the disk through the counter.
    ws.files = &counter;
    // 26 is the size of the table. Adding or removing an operation means changing this count.
    ASSERT_EQ(operation_names().size(), 26u);
    for (auto name : operation_names()) {
        // An array of five numbers is a value that no operation's arguments decode from.
        auto result = dispatch(ws, name, Json::array({ 1, 2, 3, 4, 5 }));
        ASSERT_FALSE(result) << name;
        // Either code counts as a refusal of the argument value.
        EXPECT_TRUE(result.error().code == "invalid_args" || result.error().code == "invalid_setting")
            << name << ": " << result.error().code;
        EXPECT_EQ(counter.calls, 0) << name;
    }
    // The counter does see the calls of an operation that runs.
    EXPECT_TRUE(dispatch(ws, "noteRead", Json { { "path", "a.md" } }));
    // Without this check, a counter that never counted would still pass the loop above.
    EXPECT_GT(counter.calls, 0);
}

}
}
