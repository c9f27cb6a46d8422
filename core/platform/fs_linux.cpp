/*
 * Implements the file system interface over Linux system calls, and system_fs hands out one shared
 * instance. A path or name holding a NUL byte is rejected with EINVAL before any call, and a
 * failing call's errno becomes the SysResult error. Opening, reading, writing, fsync and range
 * copies loop while they fail with EINTR; close never does. Folder descriptors let callers work
 * relative to an open directory: open_folder yields one, list_folder and open_in act inside it,
 * and close_folder releases it. A negative folder makes each of them fall back to the full path.
 */
#include "platform/fs.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qm::fs {

namespace {

// True when the string holds an embedded NUL. c_str() would silently end such a path at that byte,
// so callers answer EINVAL instead.
bool holds_nul(std::string const& path)
{
    return path.find('\0') != std::string::npos;
}

// renameat2 with one of its flags: no replace, or an exchange of the two names.
SysResult<void> rename_with(std::string const& from, std::string const& to, unsigned flags)
{
    if (holds_nul(from) || holds_nul(to))
        return sys_fail(EINVAL);
    // AT_FDCWD makes both names resolve like plain paths, with relative ones taken against the
    // working directory.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0)
        return sys_fail(errno);
    return {};
}

// Only regular files, folders and symbolic links get their own type; FIFOs, sockets and devices
// all map to Other.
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
    // A negative st_size is clamped to 0 so that the cast to an unsigned size cannot wrap to a
    // huge value.
    out.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, which
    // `type` already carries.
    out.mode = st.st_mode & 07777;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    out.mtime = st.st_mtim;
    out.atime = st.st_atim;
    out.ctime = st.st_ctim;
    return out;
}

// Every entry of an open folder but "." and "..", from its start; closes
// the descriptor.
SysResult<std::vector<DirEntry>> list_owned(int fd)
{
    // On success the DIR owns fd and closedir releases it. On failure the descriptor is still
    // ours, hence the explicit close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Saved first because close may overwrite errno.
        int error = errno;
        ::close(fd);
        return sys_fail(error);
    }
    ::rewinddir(dir);
    std::vector<DirEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on error. Clearing errno beforehand is the only
        // way to tell the two apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            int error = errno;
            ::closedir(dir);
            // On an error every entry gathered so far is dropped.
            if (error != 0)
                return sys_fail(error);
            return entries;
        }
        char const* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Any d_type other than those handled below, such as a FIFO, socket or device, keeps
        // Other.
        DirEntry out { name, FileType::Other };
        switch (entry->d_type) {
        case DT_REG: out.type = FileType::Regular; break;
        case DT_DIR: out.type = FileType::Directory; break;
        case DT_LNK: out.type = FileType::Symlink; break;
        // Some file systems leave d_type unset. The entry is then looked up relative to the open
        // folder without following a link, so a link reports itself. A failure here ends the whole
        // listing.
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

class LinuxFileSystem final : public FileSystem {
public:
    // Follows a final symbolic link and reports its target.
    SysResult<FileStat> stat(std::string const& path) override
    {
        if (holds_nul(path))
            return sys_fail(EINVAL);
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return sys_fail(errno);
        return from_stat(st);
    }

    // Reports a final symbolic link itself rather than its target.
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
        // O_DIRECTORY makes a path naming anything but a folder fail with ENOTDIR. list_owned
        // takes over fd and closes it.
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return sys_fail(errno);
        return list_owned(fd);
    }

    SysResult<int> open_folder(int parent, std::string const& name, std::string const& path) override
    {
        if (holds_nul(path) || holds_nul(name))
            return sys_fail(EINVAL);
        for (;;) {
            // With no parent, the full path is opened and links along it are followed. With a
            // parent, `name` is resolved inside it, and O_NOFOLLOW makes a final symbolic link
            // fail instead of being entered.
            int fd = parent < 0 ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                : ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0)
                return fd;
            if (errno != EINTR)
                return sys_fail(errno);
        }
    }

    SysResult<std::vector<DirEntry>> list_folder(int folder, std::string const& path) override
    {
        if (folder < 0)
            return list_dir(path);
        // The folder's descriptor stays open for what is opened in it.
        int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return sys_fail(errno);
        // list_owned closes only the duplicate. The duplicate shares its read position with
        // `folder`, so the rewinddir there lets a second listing of the same folder start again
        // from its first entry.
        return list_owned(fd);
    }

    // With no folder, the full path goes through open with mode 0. Otherwise only `name` is opened
    // relative to the folder, and `path` goes unused.
    SysResult<int> open_in(int folder, std::string const& name, std::string const& path, int flags) override
    {
        if (folder < 0)
            return open(path, flags, 0);
        if (holds_nul(name))
            return sys_fail(EINVAL);
        for (;;) {
            // O_CLOEXEC is always added, so the descriptor is not inherited by a program started
            // through exec.
            int fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC);
            if (fd >= 0)
                return fd;
            if (errno != EINTR)
                return sys_fail(errno);
        }
    }

    // A negative folder stands for the full-path fallback and holds no descriptor to release.
    void close_folder(int folder) override
    {
        if (folder >= 0)
            ::close(folder);
    }

    // `mode` only takes effect when `flags` create the file, and it is still reduced by the
    // process umask.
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

    // A result of 0 means end of file. A short count is returned as it is, so callers loop for the
    // rest.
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

    // pread reads at `offset` without moving the descriptor's own position, so sequential reads on
    // the same fd are unaffected.
    SysResult<size_t> read_at(int fd, void* buffer, size_t size, uint64_t offset) override
    {
        for (;;) {
            ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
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

    SysResult<void> fchmod(int fd, uint32_t mode) override
    {
        if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
            return sys_fail(errno);
        return {};
    }

    SysResult<void> fchown(int fd, uint32_t uid, uint32_t gid) override
    {
        if (::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
            return sys_fail(errno);
        return {};
    }

    // A null times argument sets both the access and the modification time to the current time.
    SysResult<void> touch_now(int fd) override
    {
        if (::futimens(fd, nullptr) != 0)
            return sys_fail(errno);
        return {};
    }

    // llistxattr reads the attributes of a final symbolic link itself, not of its target.
    SysResult<std::vector<std::string>> list_xattrs(std::string const& path) override
    {
        if (holds_nul(path))
            return sys_fail(EINVAL);
        // The list can grow between the size query and the read: ask again then.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // The size query passes no buffer and returns the number of bytes that all the names
            // need.
            ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
            if (size < 0)
                return sys_fail(errno);
            std::string buffer(static_cast<size_t>(size), '\0');
            // A size of 0 means there are no attributes: the read is skipped and the loop below
            // yields an empty list. ERANGE means the list grew since the query.
            ssize_t got = size == 0 ? 0 : ::llistxattr(path.c_str(), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == ERANGE)
                    continue;
                return sys_fail(errno);
            }
            std::vector<std::string> names;
            // The buffer is a run of NUL-terminated names. For example, "a\0bc\0" with got 5
            // yields "a" and "bc". A last name without a terminator ends at got, and empty pieces
            // are skipped.
            for (size_t start = 0; start < static_cast<size_t>(got);) {
                size_t end = buffer.find('\0', start);
                if (end == std::string::npos || end > static_cast<size_t>(got))
                    end = static_cast<size_t>(got);
                if (end > start)
                    names.emplace_back(buffer, start, end - start);
                start = end + 1;
            }
            return names;
        }
        // All eight attempts met ERANGE.
        return sys_fail(ERANGE);
    }

    // Like list_xattrs, this does not follow a final link, and it retries when the value grows
    // between the size query and the read. The value may hold any bytes, NUL included.
    SysResult<std::string> get_xattr(std::string const& path, std::string const& name) override
    {
        if (holds_nul(path) || holds_nul(name))
            return sys_fail(EINVAL);
        for (int attempt = 0; attempt < 8; ++attempt) {
            ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (size < 0)
                return sys_fail(errno);
            std::string value(static_cast<size_t>(size), '\0');
            ssize_t got = size == 0 ? 0 : ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (got < 0) {
                if (errno == ERANGE)
                    continue;
                return sys_fail(errno);
            }
            // The value can shrink between the two calls, so it keeps only the bytes actually
            // read.
            value.resize(static_cast<size_t>(got));
            return value;
        }
        return sys_fail(ERANGE);
    }

    SysResult<void> set_xattr(int fd, std::string const& name, std::string const& value) override
    {
        if (holds_nul(name))
            return sys_fail(EINVAL);
        // Flags 0 create the attribute or replace an existing value.
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return sys_fail(errno);
        return {};
    }

    SysResult<void> clone_file(int from_fd, int to_fd) override
    {
        // FICLONE makes the destination share the source's data blocks instead of copying them.
        // File systems that cannot share blocks answer with an error.
        if (::ioctl(to_fd, FICLONE, from_fd) != 0)
            return sys_fail(errno);
        return {};
    }

    SysResult<size_t> copy_range(int from_fd, int to_fd, size_t size) override
    {
        for (;;) {
            // Null offsets make the copy start from, and advance, both descriptors' own positions.
            // The call may copy fewer than `size` bytes, and 0 means the source is at its end.
            ssize_t put = ::copy_file_range(from_fd, nullptr, to_fd, nullptr, size, 0);
            if (put >= 0)
                return static_cast<size_t>(put);
            if (errno != EINTR)
                return sys_fail(errno);
        }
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
        // Atomically replaces any existing file at `to`.
        if (::rename(from.c_str(), to.c_str()) != 0)
            return sys_fail(errno);
        return {};
    }

    SysResult<void> rename_no_replace(std::string const& from, std::string const& to) override
    {
        // Fails with EEXIST when `to` already exists, instead of replacing it.
        return rename_with(from, to, RENAME_NOREPLACE);
    }

    SysResult<void> exchange(std::string const& from, std::string const& to) override
    {
        // Both names must exist. They are swapped in one atomic step.
        return rename_with(from, to, RENAME_EXCHANGE);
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
    // Built on the first call; C++ makes this initialisation thread-safe.
    static LinuxFileSystem instance;
    return instance;
}

}
