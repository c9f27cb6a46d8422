#pragma once

// The file layer every workspace operation goes through. One interface, so a
// test can wrap the real one and make the n-th open, rename, unlink or mkdir
// fail. Errors are errno values; messages are built by the caller (errors.hpp).
//
// Every call given a path or an attribute name that holds a NUL byte fails
// with EINVAL: neither is ever cut short at a NUL.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace qm::fs {

template<typename T>
using SysResult = tl::expected<T, int>;

[[nodiscard]] inline tl::unexpected<int> sys_fail(int error) { return tl::unexpected(error); }

enum class FileType {
    Regular,
    Directory,
    Symlink,
    Other,
};

struct FileStat {
    FileType type = FileType::Other;
    uint64_t size = 0;
    uint32_t mode = 0; // permission bits only
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    timespec mtime {};
    timespec atime {};
    timespec ctime {}; // moves with every change of the entry, and nobody can set it back
};

struct DirEntry {
    std::string name; // raw bytes as stored
    FileType type = FileType::Other;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual SysResult<FileStat> stat(std::string const& path) = 0;  // follows links
    virtual SysResult<FileStat> lstat(std::string const& path) = 0; // does not
    // Every entry but "." and "..", with its own type (a link is a Symlink).
    virtual SysResult<std::vector<DirEntry>> list_dir(std::string const& path) = 0;

    virtual SysResult<int> open(std::string const& path, int flags, uint32_t mode = 0) = 0;
    virtual SysResult<FileStat> fstat(int fd) = 0;
    // One read or write call; EINTR is retried.
    virtual SysResult<size_t> read(int fd, void* buffer, size_t size) = 0;
    virtual SysResult<size_t> write(int fd, void const* buffer, size_t size) = 0;
    // One read at `offset`, leaving the file's own offset alone (pread).
    virtual SysResult<size_t> read_at(int fd, void* buffer, size_t size, uint64_t offset) = 0;
    virtual SysResult<void> fsync(int fd) = 0; // EINTR is retried
    virtual SysResult<void> close(int fd) = 0;

    // Metadata of an open file.
    virtual SysResult<void> fchmod(int fd, uint32_t mode) = 0;
    virtual SysResult<void> fchown(int fd, uint32_t uid, uint32_t gid) = 0;
    // Sets both the access and the modification time to now.
    virtual SysResult<void> touch_now(int fd) = 0;

    // Extended attributes, read from a path without following a link and
    // written to an open file. Names and values are raw bytes.
    virtual SysResult<std::vector<std::string>> list_xattrs(std::string const& path) = 0;
    virtual SysResult<std::string> get_xattr(std::string const& path, std::string const& name) = 0;
    virtual SysResult<void> set_xattr(int fd, std::string const& name, std::string const& value) = 0;

    // Shares the whole of one file's data with another (ioctl FICLONE).
    virtual SysResult<void> clone_file(int from_fd, int to_fd) = 0;
    // One copy_file_range call from the current offsets; 0 at the end of the source.
    virtual SysResult<size_t> copy_range(int from_fd, int to_fd, size_t size) = 0;

    // Folders opened once and the files in them opened by name: a listing of
    // a large library then spares the kernel looking up every note's whole
    // path. `path` is always the same file's absolute path. open_folder
    // answers -1 where the file system keeps no descriptors, and then the
    // other calls go by `path`; that is what the defaults do, so a wrapper
    // that fails calls by their path sees every call of a walk. `parent` is
    // -1 for the top folder, which is opened by its path, links followed;
    // every folder below is opened without following a link.
    virtual SysResult<int> open_folder(int parent, std::string const& name, std::string const& path)
    {
        (void)parent;
        (void)name;
        (void)path;
        return -1;
    }
    virtual SysResult<std::vector<DirEntry>> list_folder(int folder, std::string const& path)
    {
        (void)folder;
        return list_dir(path);
    }
    virtual SysResult<int> open_in(int folder, std::string const& name, std::string const& path, int flags)
    {
        (void)folder;
        (void)name;
        return open(path, flags);
    }
    virtual void close_folder(int folder) { (void)folder; }

    virtual SysResult<void> mkdir(std::string const& path, uint32_t mode) = 0;
    virtual SysResult<void> rename(std::string const& from, std::string const& to) = 0;
    // A rename that fails with EEXIST when `to` exists (renameat2 with
    // RENAME_NOREPLACE); EINVAL where the file system cannot do that.
    virtual SysResult<void> rename_no_replace(std::string const& from, std::string const& to) = 0;
    // Swaps the two entries in one step (renameat2 with RENAME_EXCHANGE); both
    // must exist. EINVAL, ENOTSUP or ENOSYS where the file system cannot.
    virtual SysResult<void> exchange(std::string const& from, std::string const& to) = 0;
    virtual SysResult<void> unlink(std::string const& path) = 0;
    virtual SysResult<void> rmdir(std::string const& path) = 0;
};

// The process's real file system.
[[nodiscard]] FileSystem& system_fs();

// Passes every call through to another file system; tests override the calls
// they want to fail.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& inner)
        : m_inner(inner)
    {
    }

    SysResult<FileStat> stat(std::string const& path) override { return m_inner.stat(path); }
    SysResult<FileStat> lstat(std::string const& path) override { return m_inner.lstat(path); }
    SysResult<std::vector<DirEntry>> list_dir(std::string const& path) override { return m_inner.list_dir(path); }
    SysResult<int> open(std::string const& path, int flags, uint32_t mode) override { return m_inner.open(path, flags, mode); }
    SysResult<FileStat> fstat(int fd) override { return m_inner.fstat(fd); }
    SysResult<size_t> read(int fd, void* buffer, size_t size) override { return m_inner.read(fd, buffer, size); }
    SysResult<size_t> write(int fd, void const* buffer, size_t size) override { return m_inner.write(fd, buffer, size); }
    SysResult<size_t> read_at(int fd, void* buffer, size_t size, uint64_t offset) override { return m_inner.read_at(fd, buffer, size, offset); }
    SysResult<void> fsync(int fd) override { return m_inner.fsync(fd); }
    SysResult<void> close(int fd) override { return m_inner.close(fd); }
    SysResult<void> fchmod(int fd, uint32_t mode) override { return m_inner.fchmod(fd, mode); }
    SysResult<void> fchown(int fd, uint32_t uid, uint32_t gid) override { return m_inner.fchown(fd, uid, gid); }
    SysResult<void> touch_now(int fd) override { return m_inner.touch_now(fd); }
    SysResult<std::vector<std::string>> list_xattrs(std::string const& path) override { return m_inner.list_xattrs(path); }
    SysResult<std::string> get_xattr(std::string const& path, std::string const& name) override { return m_inner.get_xattr(path, name); }
    SysResult<void> set_xattr(int fd, std::string const& name, std::string const& value) override { return m_inner.set_xattr(fd, name, value); }
    SysResult<void> clone_file(int from_fd, int to_fd) override { return m_inner.clone_file(from_fd, to_fd); }
    SysResult<size_t> copy_range(int from_fd, int to_fd, size_t size) override { return m_inner.copy_range(from_fd, to_fd, size); }
    SysResult<void> mkdir(std::string const& path, uint32_t mode) override { return m_inner.mkdir(path, mode); }
    SysResult<void> rename(std::string const& from, std::string const& to) override { return m_inner.rename(from, to); }
    SysResult<void> rename_no_replace(std::string const& from, std::string const& to) override { return m_inner.rename_no_replace(from, to); }
    SysResult<void> exchange(std::string const& from, std::string const& to) override { return m_inner.exchange(from, to); }
    SysResult<void> unlink(std::string const& path) override { return m_inner.unlink(path); }
    SysResult<void> rmdir(std::string const& path) override { return m_inner.rmdir(path); }

protected:
    FileSystem& m_inner;
};

}
