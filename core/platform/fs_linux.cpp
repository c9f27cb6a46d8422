#include "platform/fs.hpp"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::fs {

namespace {

bool holds_nul(std::string const& path)
{
    return path.find('\0') != std::string::npos;
}

FileType type_of_mode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileType::Regular;
    if (S_ISDIR(mode))
        return FileType::Directory;
    if (S_ISLNK(mode))
        return FileType::Symlink;
    return FileType::Other;
}

FileStat from_stat(struct stat const& st)
{
    FileStat out;
    out.type = type_of_mode(st.st_mode);
    out.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
    out.mode = st.st_mode & 07777;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.mtime = st.st_mtim;
    out.atime = st.st_atim;
    return out;
}

class LinuxFileSystem final : public FileSystem {
public:
    SysResult<FileStat> stat(std::string const& path) override
    {
        if (holds_nul(path))
            return sys_fail(EINVAL);
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return sys_fail(errno);
        return from_stat(st);
    }

    SysResult<FileStat> lstat(std::string const& path) override
    {
        if (holds_nul(path))
            return sys_fail(EINVAL);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return sys_fail(errno);
        return from_stat(st);
    }

    SysResult<std::vector<DirEntry>> list_dir(std::string const& path) override
    {
        if (holds_nul(path))
            return sys_fail(EINVAL);
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return sys_fail(errno);
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            int error = errno;
            ::close(fd);
            return sys_fail(error);
        }
        std::vector<DirEntry> entries;
        for (;;) {
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (!entry) {
                int error = errno;
                ::closedir(dir);
                if (error != 0)
                    return sys_fail(error);
                return entries;
            }
            char const* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            DirEntry out { name, FileType::Other };
            switch (entry->d_type) {
            case DT_REG: out.type = FileType::Regular; break;
            case DT_DIR: out.type = FileType::Directory; break;
            case DT_LNK: out.type = FileType::Symlink; break;
            case DT_UNKNOWN: {
                struct stat st;
                if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    int error = errno;
                    ::closedir(dir);
                    return sys_fail(error);
                }
                out.type = type_of_mode(st.st_mode);
                break;
            }
            default: break;
            }
            entries.push_back(std::move(out));
        }
    }

    SysResult<int> open(std::string const& path, int flags, uint32_t mode) override
    {
        if (holds_nul(path))
            return sys_fail(EINVAL);
        for (;;) {
            int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
            if (fd >= 0)
                return fd;
            if (errno != EINTR)
                return sys_fail(errno);
        }
    }

    SysResult<FileStat> fstat(int fd) override
    {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return sys_fail(errno);
        return from_stat(st);
    }

    SysResult<size_t> read(int fd, void* buffer, size_t size) override
    {
        for (;;) {
            ssize_t got = ::read(fd, buffer, size);
            if (got >= 0)
                return static_cast<size_t>(got);
            if (errno != EINTR)
                return sys_fail(errno);
        }
    }

    SysResult<size_t> write(int fd, void const* buffer, size_t size) override
    {
        for (;;) {
            ssize_t put = ::write(fd, buffer, size);
            if (put >= 0)
                return static_cast<size_t>(put);
            if (errno != EINTR)
                return sys_fail(errno);
        }
    }

    SysResult<void> fsync(int fd) override
    {
        for (;;) {
            if (::fsync(fd) == 0)
                return {};
            if (errno != EINTR)
                return sys_fail(errno);
        }
    }

    SysResult<void> close(int fd) override
    {
        // Linux releases the descriptor even when close reports EINTR: never retry.
        if (::close(fd) != 0 && errno != EINTR)
            return sys_fail(errno);
        return {};
    }

    SysResult<void> mkdir(std::string const& path, uint32_t mode) override
    {
        if (holds_nul(path))
            return sys_fail(EINVAL);
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0)
            return sys_fail(errno);
        return {};
    }

    SysResult<void> rename(std::string const& from, std::string const& to) override
    {
        if (holds_nul(from) || holds_nul(to))
            return sys_fail(EINVAL);
        if (::rename(from.c_str(), to.c_str()) != 0)
            return sys_fail(errno);
        return {};
    }

    SysResult<void> unlink(std::string const& path) override
    {
        if (holds_nul(path))
            return sys_fail(EINVAL);
        if (::unlink(path.c_str()) != 0)
            return sys_fail(errno);
        return {};
    }

    SysResult<void> rmdir(std::string const& path) override
    {
        if (holds_nul(path))
            return sys_fail(EINVAL);
        if (::rmdir(path.c_str()) != 0)
            return sys_fail(errno);
        return {};
    }
};

}

FileSystem& system_fs()
{
    static LinuxFileSystem instance;
    return instance;
}

}
