#pragma once

// Small helpers for tests that build workspaces on disk.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/fs.hpp"

namespace qm::test {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        m_path = made;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    [[nodiscard]] std::string const& path() const { return m_path; }
    [[nodiscard]] std::string operator/(std::string_view rel) const { return m_path + "/" + std::string(rel); }

private:
    std::string m_path;
};

inline void write_file(std::string const& path, std::string_view bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fails chosen calls of the real file system: the n-th call (1-based) of a
// kind answers the given errno, every other call goes through.
class FaultyFileSystem : public fs::ForwardingFileSystem {
public:
    enum class Call {
        Open,
        Read,
        Rename,
        Unlink,
        Mkdir,
        ListDir,
        Write,
        Fsync,
    };

    FaultyFileSystem()
        : ForwardingFileSystem(fs::system_fs())
    {
    }

    void fail_nth(Call call, int n, int error)
    {
        m_call = call;
        m_countdown = n;
        m_error = error;
    }

    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        if (trips(Call::Open))
            return fs::sys_fail(m_error);
        return m_inner.open(path, flags, mode);
    }
    fs::SysResult<size_t> read(int fd, void* buffer, size_t size) override
    {
        if (trips(Call::Read))
            return fs::sys_fail(m_error);
        return m_inner.read(fd, buffer, size);
    }
    fs::SysResult<size_t> write(int fd, void const* buffer, size_t size) override
    {
        if (trips(Call::Write))
            return fs::sys_fail(m_error);
        return m_inner.write(fd, buffer, size);
    }
    fs::SysResult<void> fsync(int fd) override
    {
        if (trips(Call::Fsync))
            return fs::sys_fail(m_error);
        return m_inner.fsync(fd);
    }
    fs::SysResult<void> rename(std::string const& from, std::string const& to) override
    {
        if (trips(Call::Rename))
            return fs::sys_fail(m_error);
        return m_inner.rename(from, to);
    }
    fs::SysResult<void> unlink(std::string const& path) override
    {
        if (trips(Call::Unlink))
            return fs::sys_fail(m_error);
        return m_inner.unlink(path);
    }
    fs::SysResult<void> mkdir(std::string const& path, uint32_t mode) override
    {
        if (trips(Call::Mkdir))
            return fs::sys_fail(m_error);
        return m_inner.mkdir(path, mode);
    }
    fs::SysResult<std::vector<fs::DirEntry>> list_dir(std::string const& path) override
    {
        if (trips(Call::ListDir))
            return fs::sys_fail(m_error);
        return m_inner.list_dir(path);
    }

private:
    bool trips(Call call)
    {
        if (call != m_call || m_countdown <= 0)
            return false;
        return --m_countdown == 0;
    }

    Call m_call = Call::Open;
    int m_countdown = 0;
    int m_error = 0;
};

}
