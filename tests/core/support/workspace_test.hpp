/*
 * RecordCheckingFileSystem sits between a Workspace and the real file system. On each call that
 * can change something under the root, it asks the own-write registry whether that path was
 * recorded, and it collects misses in its unrecorded list instead of failing at once.
 * WorkspaceTest builds a temporary Notes folder and points the workspace's root, settings path and
 * file layer at that folder and at the checker. Its destructor fails the test if anything was
 * missed. Tests drive operations through call, which turns dispatch errors into the same
 * code-and-message JSON that error() builds.
 */
#pragma once

// A workspace on disk for operation tests, driven through dispatch, whose
// file layer checks that every change was recorded as an own write first.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dispatch.hpp"
#include "own_writes.hpp"
#include "paths.hpp"
#include "support/fixtures.hpp"
#include "workspace.hpp"

namespace qm::test {

using Json = nlohmann::json;

// Checks, at every call that changes the workspace, that the path it
// changes was recorded in the registry before the call. The temporary
// sibling of a save is covered by the record of the note it replaces.
class RecordCheckingFileSystem : public fs::ForwardingFileSystem {
public:
    // The root gets a trailing slash so that only paths inside it match, not a sibling such as
    // "Notes 2".
    RecordCheckingFileSystem(std::string root, OwnWriteRegistry const& registry)
        : ForwardingFileSystem(fs::system_fs())
        , m_root(std::move(root) + "/")
        , m_registry(registry)
    {
    }

    // Paths relative to the root, in call order; one rename can add both of its ends.
    std::vector<std::string> unrecorded;

    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        // Only opens that may create a file are checked; opens of existing files without O_CREAT
        // pass straight through.
        if (flags & O_CREAT)
            expect_recorded(path);
        return m_inner.open(path, flags, mode);
    }
    fs::SysResult<void> mkdir(std::string const& path, uint32_t mode) override
    {
        // Writers try mkdir on folders that exist; only a folder made counts.
        bool was_recorded = recorded(path);
        auto made = m_inner.mkdir(path, mode);
        // A failed mkdir, such as one on a folder that already exists, changed nothing and is not
        // reported.
        if (made && !was_recorded)
            unrecorded.push_back(path.substr(m_root.size()));
        return made;
    }
    fs::SysResult<void> rename(std::string const& from, std::string const& to) override
    {
        // Both ends are checked, because the source disappears and the destination appears.
        expect_recorded(from);
        expect_recorded(to);
        return m_inner.rename(from, to);
    }
    fs::SysResult<void> rename_no_replace(std::string const& from, std::string const& to) override
    {
        expect_recorded(from);
        expect_recorded(to);
        return m_inner.rename_no_replace(from, to);
    }
    fs::SysResult<void> exchange(std::string const& from, std::string const& to) override
    {
        // An exchange changes what is found at both paths, so both must be recorded.
        expect_recorded(from);
        expect_recorded(to);
        return m_inner.exchange(from, to);
    }
    fs::SysResult<void> unlink(std::string const& path) override
    {
        expect_recorded(path);
        return m_inner.unlink(path);
    }

private:
    bool recorded(std::string const& path) const
    {
        // Paths outside the root count as recorded.
        if (!path.starts_with(m_root))
            return true;
        std::string rel = path.substr(m_root.size());
        std::string_view name = rel_file_name(rel);
        // Example: in ".a.md.tmp-PID-N", ".tmp-" starts at index 5, so substr(1, 4) gives "a.md",
        // which is joined back onto the same parent.
        if (name.starts_with(".") && name.find(".tmp-") != std::string_view::npos) {
            // ".a.md.tmp-PID-N" stands for "a.md".
            std::string target(name.substr(1, name.find(".tmp-") - 1));
            rel = join_rel(rel_parent(rel), target);
        }
        // Anything under .quillmere is exempt, so the Trash and the state file need no record.
        return rel.starts_with(".quillmere") || m_registry.last_write(rel).has_value();
    }

    void expect_recorded(std::string const& path)
    {
        if (!recorded(path))
            unrecorded.push_back(path.substr(m_root.size()));
    }

    std::string m_root;
    // Held by reference: the registry belongs to the workspace, which WorkspaceTest declares
    // before this checker so that it outlives it.
    OwnWriteRegistry const& m_registry;
};

class WorkspaceTest : public ::testing::Test {
protected:
    // Members are built in declaration order (dir, workspace, checking), so checking can take the
    // workspace's registry; the body switches the file layer to it only afterwards.
    WorkspaceTest()
        : checking(dir / "Notes", *workspace.own_writes)
    {
        std::filesystem::create_directories(dir / "Notes");
        workspace.root = dir / "Notes";
        // The settings file sits beside Notes, outside the root that the checker watches.
        workspace.settings_path = dir / "settings.json";
        workspace.files = &checking;
    }
    // Runs after each test body; any unrecorded path fails the test and prints the list.
    ~WorkspaceTest() override { EXPECT_EQ(checking.unrecorded, std::vector<std::string> {}) << "changed before being recorded"; }

    // Errors come back as a code-and-message object, the shape error() builds, so one EXPECT_EQ
    // compares success and failure alike.
    Json call(std::string_view operation, Json args)
    {
        auto result = dispatch(workspace, operation, std::move(args));
        if (!result)
            return Json { { "code", result.error().code }, { "message", result.error().message } };
        return *result;
    }

    std::string path(std::string_view rel) const { return dir / ("Notes/" + std::string(rel)); }
    void write(std::string_view rel, std::string_view bytes) const { write_file(path(rel), bytes); }
    std::string read(std::string_view rel) const { return read_file(path(rel)); }
    // symlink_status does not follow links, so a dangling link still counts as existing.
    bool exists(std::string_view rel) const { return std::filesystem::exists(std::filesystem::symlink_status(path(rel))); }
    struct stat status(std::string_view rel) const
    {
        struct stat st {};
        // lstat describes a link itself rather than its target; on failure the test fails and a
        // zero-filled stat is returned.
        EXPECT_EQ(::lstat(path(rel).c_str(), &st), 0) << rel;
        return st;
    }
    // Throws if the state file is missing or is not JSON.
    Json state() const { return Json::parse(read(".quillmere/state.json")); }
    bool recorded(std::string_view rel) const { return workspace.own_writes->last_write(rel).has_value(); }

    TempDir dir;
    Workspace workspace;
    RecordCheckingFileSystem checking;
};

inline Json error(std::string code, std::string message)
{
    return Json { { "code", std::move(code) }, { "message", std::move(message) } };
}

}
