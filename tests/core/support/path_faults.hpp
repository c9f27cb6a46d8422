#pragma once

// A file layer that fails the calls a test picks by their path, so a fault
// can be placed at one step of an operation without counting calls.

#include <functional>
#include <string>
#include <string_view>

#include "platform/fs.hpp"

namespace qm::test {

class PathFaultFileSystem : public fs::ForwardingFileSystem {
public:
    explicit PathFaultFileSystem(fs::FileSystem& inner)
        : ForwardingFileSystem(inner)
    {
    }

    // Gets the call's name ("open", "mkdir", "rename", "unlink", "rmdir",
    // "list_dir") and its path (the source of a rename); answers the errno to
    // fail with, or 0 to let the call through.
    std::function<int(std::string_view call, std::string const& path)> fault = [](std::string_view, std::string const&) { return 0; };

    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        if (int error = fault("open", path))
            return fs::sys_fail(error);
        return m_inner.open(path, flags, mode);
    }
    fs::SysResult<void> mkdir(std::string const& path, uint32_t mode) override
    {
        if (int error = fault("mkdir", path))
            return fs::sys_fail(error);
        return m_inner.mkdir(path, mode);
    }
    fs::SysResult<void> rename(std::string const& from, std::string const& to) override
    {
        if (int error = fault("rename", from))
            return fs::sys_fail(error);
        return m_inner.rename(from, to);
    }
    fs::SysResult<void> rename_no_replace(std::string const& from, std::string const& to) override
    {
        if (int error = fault("rename", from))
            return fs::sys_fail(error);
        return m_inner.rename_no_replace(from, to);
    }
    fs::SysResult<void> unlink(std::string const& path) override
    {
        if (int error = fault("unlink", path))
            return fs::sys_fail(error);
        return m_inner.unlink(path);
    }
    fs::SysResult<void> rmdir(std::string const& path) override
    {
        if (int error = fault("rmdir", path))
            return fs::sys_fail(error);
        return m_inner.rmdir(path);
    }
    fs::SysResult<std::vector<fs::DirEntry>> list_dir(std::string const& path) override
    {
        if (int error = fault("list_dir", path))
            return fs::sys_fail(error);
        return m_inner.list_dir(path);
    }
};

}
