#pragma once

// Small helpers for tests that build workspaces on disk.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

inline void append_file(std::string const& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Another program acting at the moment a write puts its new file in place:
// `at_replace` runs with the target just before a temporary sibling is
// renamed or exchanged onto it, `after_replace` with the target and the
// temporary name right after, and `before_unlink` with a temporary sibling
// about to be removed. Hooks run `times` times in all. With
// `refuse_exchange` the exchange fails with EINVAL, as on a file system
// that cannot do it.
class WriterAtReplace : public fs::ForwardingFileSystem {
public:
    using Hook = std::function<void(std::string const& target, std::string const& temp)>;

    explicit WriterAtReplace(fs::FileSystem& inner = fs::system_fs())
        : ForwardingFileSystem(inner)
    {
    }

    Hook at_replace;
    Hook after_replace;
    std::function<void(std::string const& temp)> before_unlink;
    int times = 1;
    bool refuse_exchange = false;

    fs::SysResult<void> rename(std::string const& from, std::string const& to) override
    {
        return replace(from, to, [&] { return m_inner.rename(from, to); });
    }
    fs::SysResult<void> exchange(std::string const& from, std::string const& to) override
    {
        if (refuse_exchange)
            return fs::sys_fail(EINVAL);
        return replace(from, to, [&] { return m_inner.exchange(from, to); });
    }
    fs::SysResult<void> unlink(std::string const& path) override
    {
        if (is_temp(path) && before_unlink && take())
            before_unlink(path);
        return m_inner.unlink(path);
    }

private:
    static bool is_temp(std::string const& path)
    {
        auto name = std::filesystem::path(path).filename().string();
        return name.starts_with(".") && name.find(".tmp-") != std::string::npos;
    }
    bool take()
    {
        if (times <= 0)
            return false;
        --times;
        return true;
    }
    template<typename Step>
    fs::SysResult<void> replace(std::string const& from, std::string const& to, Step step)
    {
        if (!is_temp(from))
            return step();
        if (at_replace && take())
            at_replace(to, from);
        auto done = step();
        if (done && after_replace && take())
            after_replace(to, from);
        return done;
    }
};

// Fails chosen calls of the real file system: the n-th call (1-based) of a
// kind answers the given errno, every other call goes through. A Write
// "failing" with errno 0 writes nothing and answers 0 bytes. The paths of
// every open are kept in `opened`.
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
        Close,
        Fchmod,
        SetXattr,
        Clone,
        CopyRange,
    };

    std::vector<std::string> opened;

    FaultyFileSystem()
        : ForwardingFileSystem(fs::system_fs())
    {
    }

    // Replaces every planned fault by this one.
    void fail_nth(Call call, int n, int error)
    {
        {
            std::lock_guard lock(m_mutex);
            m_faults.clear();
        }
        also_fail_nth(call, n, error);
    }
    // Adds a fault of another kind to those planned.
    void also_fail_nth(Call call, int n, int error)
    {
        std::lock_guard lock(m_mutex);
        m_faults.push_back({ call, n, error });
    }

    fs::SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        {
            std::lock_guard lock(m_mutex);
            opened.push_back(path);
        }
        if (auto error = trips(Call::Open))
            return fs::sys_fail(*error);
        return m_inner.open(path, flags, mode);
    }
    fs::SysResult<size_t> read(int fd, void* buffer, size_t size) override
    {
        if (auto error = trips(Call::Read))
            return fs::sys_fail(*error);
        return m_inner.read(fd, buffer, size);
    }
    fs::SysResult<size_t> write(int fd, void const* buffer, size_t size) override
    {
        if (auto error = trips(Call::Write)) {
            if (*error == 0)
                return size_t(0);
            return fs::sys_fail(*error);
        }
        return m_inner.write(fd, buffer, size);
    }
    fs::SysResult<void> close(int fd) override
    {
        // The descriptor is released all the same, as Linux does.
        auto closed = m_inner.close(fd);
        if (auto error = trips(Call::Close))
            return fs::sys_fail(*error);
        return closed;
    }
    fs::SysResult<void> fchmod(int fd, uint32_t mode) override
    {
        if (auto error = trips(Call::Fchmod))
            return fs::sys_fail(*error);
        return m_inner.fchmod(fd, mode);
    }
    fs::SysResult<void> set_xattr(int fd, std::string const& name, std::string const& value) override
    {
        if (auto error = trips(Call::SetXattr))
            return fs::sys_fail(*error);
        return m_inner.set_xattr(fd, name, value);
    }
    fs::SysResult<void> clone_file(int from_fd, int to_fd) override
    {
        if (auto error = trips(Call::Clone))
            return fs::sys_fail(*error);
        return m_inner.clone_file(from_fd, to_fd);
    }
    fs::SysResult<size_t> copy_range(int from_fd, int to_fd, size_t size) override
    {
        if (auto error = trips(Call::CopyRange))
            return fs::sys_fail(*error);
        return m_inner.copy_range(from_fd, to_fd, size);
    }
    fs::SysResult<void> fsync(int fd) override
    {
        if (auto error = trips(Call::Fsync))
            return fs::sys_fail(*error);
        return m_inner.fsync(fd);
    }
    fs::SysResult<void> rename(std::string const& from, std::string const& to) override
    {
        if (auto error = trips(Call::Rename))
            return fs::sys_fail(*error);
        return m_inner.rename(from, to);
    }
    // Counted with the plain renames, as the exchange.
    fs::SysResult<void> exchange(std::string const& from, std::string const& to) override
    {
        if (auto error = trips(Call::Rename))
            return fs::sys_fail(*error);
        return m_inner.exchange(from, to);
    }
    fs::SysResult<void> rename_no_replace(std::string const& from, std::string const& to) override
    {
        if (auto error = trips(Call::Rename))
            return fs::sys_fail(*error);
        return m_inner.rename_no_replace(from, to);
    }
    fs::SysResult<void> unlink(std::string const& path) override
    {
        if (auto error = trips(Call::Unlink))
            return fs::sys_fail(*error);
        return m_inner.unlink(path);
    }
    fs::SysResult<void> mkdir(std::string const& path, uint32_t mode) override
    {
        if (auto error = trips(Call::Mkdir))
            return fs::sys_fail(*error);
        return m_inner.mkdir(path, mode);
    }
    fs::SysResult<std::vector<fs::DirEntry>> list_dir(std::string const& path) override
    {
        if (auto error = trips(Call::ListDir))
            return fs::sys_fail(*error);
        return m_inner.list_dir(path);
    }

private:
    struct Fault {
        Call call;
        int countdown;
        int error;
    };

    // Worker threads (search) call the file layer concurrently.
    std::optional<int> trips(Call call)
    {
        std::lock_guard lock(m_mutex);
        for (auto& fault : m_faults) {
            if (fault.call != call || fault.countdown <= 0)
                continue;
            if (--fault.countdown == 0)
                return fault.error;
        }
        return std::nullopt;
    }

    std::mutex m_mutex;
    std::vector<Fault> m_faults;
};

}
