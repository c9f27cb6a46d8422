#include "file_writes.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "errors.hpp"
#include "paths.hpp"
#include "unicode.hpp"

namespace qm {

namespace {

constexpr size_t k_name_max = 255;
constexpr size_t k_max_write = 2147483647;
// A temporary name taken by a stale file or a planted link moves on to the
// next counter value; this many in a row means something is wrong.
constexpr int k_temp_attempts = 64;

std::atomic<uint64_t> g_temp_counter { 0 };

struct SplitPath {
    std::string folder;
    std::string name;
};

// The folder and the last component of a path, by its text alone. A path
// without a parent lives in ".".
SplitPath split_path(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return { ".", std::string(path) };
    std::string name(path.substr(slash + 1));
    if (name == "." || name == "..")
        name.clear();
    if (slash == 0)
        return { "/", std::move(name) };
    return { std::string(path.substr(0, slash)), std::move(name) };
}

// Attribute by attribute: one the new file refuses (ENOTSUP on a volume
// without xattrs, EPERM for "trusted.*" without privilege) is skipped and the
// others still go over.
void copy_xattrs(fs::FileSystem& files, std::string const& from, int to_fd)
{
    auto names = files.list_xattrs(from);
    if (!names)
        return;
    for (auto const& name : *names) {
        if (auto value = files.get_xattr(from, name))
            (void)files.set_xattr(to_fd, name, *value);
    }
}

struct OpenTemp {
    std::string path;
    int fd;
};

Result<OpenTemp> open_temp_sibling(fs::FileSystem& files, std::string const& target)
{
    for (int attempt = 1;; ++attempt) {
        std::string temp = temp_sibling_path(target);
        // O_EXCL and O_NOFOLLOW: a link or a stale file at the name is never
        // followed or truncated; the next counter value is tried instead.
        auto fd = files.open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd)
            return OpenTemp { std::move(temp), *fd };
        if (fd.error() != EEXIST || attempt == k_temp_attempts)
            return fail(io_error(fd.error()));
    }
}

Result<void> copy_data(fs::FileSystem& files, int from_fd, int to_fd)
{
    if (files.clone_file(from_fd, to_fd))
        return {};
    constexpr size_t chunk = size_t(1) << 30;
    for (;;) {
        auto put = files.copy_range(from_fd, to_fd, chunk);
        if (!put) {
            int error = put.error();
            // Not offered between these files: copy by hand from where it
            // stopped (both offsets have moved on with what it copied).
            if (error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL || error == EBADF)
                break;
            return fail(io_error(error));
        }
        if (*put == 0)
            return {};
    }
    std::string buffer(size_t(1) << 20, '\0');
    for (;;) {
        auto got = files.read(from_fd, buffer.data(), buffer.size());
        if (!got)
            return fail(io_error(got.error()));
        if (*got == 0)
            return {};
        TRY_VOID(write_all(files, to_fd, std::string_view(buffer.data(), *got)));
    }
}

}

std::string folder_of(std::string_view path)
{
    return split_path(path).folder;
}

void sync_folder(fs::FileSystem& files, std::string const& folder)
{
    auto fd = files.open(folder, O_RDONLY | O_DIRECTORY);
    if (!fd)
        return;
    (void)files.fsync(*fd);
    (void)files.close(*fd);
}

Result<std::string> write_temp_file(fs::FileSystem& files, std::string const& target, std::string_view bytes,
    std::optional<fs::FileStat> const& old_status)
{
    TRY_VOID(mkdir_all(files, split_path(target).folder));
    auto temp = TRY(open_temp_sibling(files, target));

    auto written = [&]() -> Result<void> {
        TRY_VOID(write_all(files, temp.fd, bytes));
        // Before the flush, so the carried metadata is as durable as the data.
        if (old_status)
            copy_file_metadata(files, target, temp.fd, *old_status);
        if (auto synced = files.fsync(temp.fd); !synced)
            return fail(io_error(synced.error()));
        return {};
    }();
    auto closed = files.close(temp.fd);
    if (written && !closed)
        written = fail(io_error(closed.error()));
    if (!written) {
        (void)files.unlink(temp.path);
        return fail(std::move(written).error());
    }
    return std::move(temp.path);
}

fs::SysResult<std::string> read_from_start(fs::FileSystem& files, int fd)
{
    // As many bytes as its size says in one read, then on until a read finds its end.
    auto status = files.fstat(fd);
    if (!status)
        return fs::sys_fail(status.error());
    std::string bytes(static_cast<size_t>(status->size) + 4096, '\0');
    size_t got = 0;
    for (;;) {
        if (got == bytes.size())
            bytes.resize(bytes.size() * 2);
        auto read = files.read_at(fd, bytes.data() + got, bytes.size() - got, got);
        if (!read)
            return fs::sys_fail(read.error());
        if (*read == 0)
            break;
        got += *read;
    }
    bytes.resize(got);
    return bytes;
}

fs::SysResult<bool> holds_exactly(fs::FileSystem& files, int fd, std::string_view expected)
{
    // In pieces: the common answer, yes, needs no copy of a large note.
    char buffer[65536];
    size_t offset = 0;
    for (;;) {
        auto read = files.read_at(fd, buffer, sizeof buffer, offset);
        if (!read)
            return fs::sys_fail(read.error());
        if (*read == 0)
            return offset == expected.size();
        if (expected.substr(std::min(offset, expected.size()), *read) != std::string_view(buffer, *read))
            return false;
        offset += *read;
    }
}

fs::SysResult<int> open_for_check(fs::FileSystem& files, std::string const& path)
{
    // Never through a link, never waiting on a FIFO swapped in at the path.
    return files.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool exchange_refused(int error)
{
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

Result<void> write_all(fs::FileSystem& files, int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto put = files.write(fd, bytes.data(), std::min(bytes.size(), k_max_write));
        if (!put)
            return fail(io_error(put.error()));
        if (*put == 0)
            return fail(io_error_message("failed to write whole buffer"));
        bytes.remove_prefix(*put);
    }
    return {};
}

std::string temp_sibling_name(std::string_view file_name, uint64_t pid, uint64_t counter)
{
    std::string suffix = ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter);
    std::string name = decode_utf8_lossy(file_name);
    size_t room = k_name_max - std::min(k_name_max, 1 + suffix.size());
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return "." + name + suffix;
}

std::string temp_sibling_path(std::string_view target)
{
    auto [folder, name] = split_path(target);
    uint64_t counter = g_temp_counter.fetch_add(1, std::memory_order_relaxed);
    return join_fs(folder, temp_sibling_name(name, static_cast<uint64_t>(::getpid()), counter));
}

void raise_temp_counter_to(uint64_t value)
{
    uint64_t current = g_temp_counter.load();
    while (current < value && !g_temp_counter.compare_exchange_weak(current, value)) { }
}

Result<void> mkdir_all(fs::FileSystem& files, std::string const& path, uint32_t mode)
{
    auto made = files.mkdir(path, mode);
    if (made)
        return {};
    int error = made.error();
    if (error == ENOENT) {
        auto parent = split_path(path).folder;
        if (parent != path && parent != "." && parent != "/") {
            TRY_VOID(mkdir_all(files, parent, mode));
            made = files.mkdir(path, mode);
            if (made)
                return {};
            error = made.error();
        }
    }
    // Someone else made it meanwhile, or it was there all along.
    if (auto st = files.stat(path); st && st->type == fs::FileType::Directory)
        return {};
    return fail(io_error(error));
}

Result<void> mkdir_all(std::string const& path, uint32_t mode)
{
    return mkdir_all(fs::system_fs(), path, mode);
}

Result<void> atomic_write(fs::FileSystem& files, std::string const& target, std::string_view bytes)
{
    auto temp = TRY(write_temp_file(files, target, bytes, std::nullopt));
    if (auto renamed = files.rename(temp, target); !renamed) {
        (void)files.unlink(temp);
        return fail(io_error(renamed.error()));
    }
    sync_folder(files, split_path(target).folder);
    return {};
}

Result<void> atomic_write(std::string const& target, std::string_view bytes)
{
    return atomic_write(fs::system_fs(), target, bytes);
}

void copy_file_metadata(fs::FileSystem& files, std::string const& old_path, int new_fd, fs::FileStat const& old_status)
{
    // The ACL travels as the xattr "system.posix_acl_access".
    copy_xattrs(files, old_path, new_fd);
    // Only root can give a file away; for everyone else this keeps the group.
    // It comes before the mode, because a change of owner clears set-id bits.
    (void)files.fchown(new_fd, old_status.uid, old_status.gid);
    (void)files.fchmod(new_fd, old_status.mode & 07777);
    // Linux has no settable creation date; the old one is lost.
    (void)files.touch_now(new_fd);
}

Result<void> copy_file(fs::FileSystem& files, std::string const& from, std::string const& to)
{
    auto from_fd = files.open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!from_fd)
        return fail(io_error(from_fd.error()));
    auto from_status = files.fstat(*from_fd);
    if (!from_status || from_status->type != fs::FileType::Regular) {
        (void)files.close(*from_fd);
        return fail(io_error(from_status ? EINVAL : from_status.error()));
    }
    auto to_fd = files.open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (!to_fd) {
        (void)files.close(*from_fd);
        return fail(io_error(to_fd.error()));
    }
    auto copied = copy_data(files, *from_fd, *to_fd);
    if (copied) {
        (void)files.fchmod(*to_fd, from_status->mode & 07777);
        copy_xattrs(files, from, *to_fd);
    }
    (void)files.close(*from_fd);
    auto closed = files.close(*to_fd);
    if (copied && !closed)
        copied = fail(io_error(closed.error()));
    if (!copied)
        (void)files.unlink(to);
    return copied;
}

Result<void> copy_tree(fs::FileSystem& files, std::string const& from, std::string const& to, SkipAppFolder skip)
{
    auto entries = files.list_dir(from);
    if (!entries)
        return fail(io_error(entries.error()));
    for (auto const& entry : *entries) {
        if (skip == SkipAppFolder::Yes && entry.name == ".quillmere")
            continue;
        std::string source = join_fs(from, entry.name);
        std::string destination = join_fs(to, entry.name);
        switch (entry.type) {
        case fs::FileType::Regular:
            TRY_VOID(copy_file(files, source, destination));
            break;
        case fs::FileType::Directory:
            if (auto made = files.mkdir(destination, 0777); !made)
                return fail(io_error(made.error()));
            TRY_VOID(copy_tree(files, source, destination, SkipAppFolder::No));
            break;
        case fs::FileType::Symlink:
        case fs::FileType::Other:
            break;
        }
    }
    return {};
}

Result<void> remove_tree(fs::FileSystem& files, std::string const& path)
{
    // Looked at right before it is listed: a folder swapped for a link since
    // its parent was listed is unlinked, not entered.
    auto st = files.lstat(path);
    if (!st)
        return fail(io_error(st.error()));
    if (st->type != fs::FileType::Directory) {
        if (auto removed = files.unlink(path); !removed)
            return fail(io_error(removed.error()));
        return {};
    }
    auto entries = files.list_dir(path);
    if (!entries)
        return fail(io_error(entries.error()));
    for (auto const& entry : *entries)
        TRY_VOID(remove_tree(files, join_fs(path, entry.name)));
    if (auto removed = files.rmdir(path); !removed)
        return fail(io_error(removed.error()));
    return {};
}

std::string unique_name(fs::FileSystem& files, std::string const& folder, std::string_view stem,
    std::string_view extension, char separator, std::optional<EntryId> excluded)
{
    auto is_excluded = [&](fs::FileStat const& st) {
        return excluded && st.device == excluded->device && st.inode == excluded->inode;
    };

    // The folder is listed once, on the first candidate that needs it: the
    // clash keys of its entries do not change from one candidate to the next.
    std::optional<std::unordered_map<std::string, std::vector<std::string>>> by_key;
    bool listable = true;
    auto clashes = [&](std::string const& candidate) {
        if (!by_key && listable) {
            auto entries = files.list_dir(folder);
            if (!entries) {
                listable = false;
                return false;
            }
            by_key.emplace();
            for (auto& entry : *entries) {
                if (!is_valid_utf8(entry.name))
                    continue;
                (*by_key)[to_lower_full(to_nfc(entry.name))].push_back(std::move(entry.name));
            }
        }
        if (!by_key)
            return false;
        auto found = by_key->find(to_lower_full(to_nfc(candidate)));
        if (found == by_key->end())
            return false;
        for (auto const& name : found->second) {
            auto st = files.lstat(join_fs(folder, name));
            if (!st || !is_excluded(*st))
                return true;
        }
        return false;
    };

    for (uint64_t n = 1;; ++n) {
        std::string candidate(stem);
        if (n > 1) {
            candidate.push_back(separator);
            candidate += std::to_string(n);
        }
        candidate += extension;
        if (auto st = files.lstat(join_fs(folder, candidate)); st && !is_excluded(*st))
            continue;
        if (!clashes(candidate))
            return candidate;
    }
}

}
