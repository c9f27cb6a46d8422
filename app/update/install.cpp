/*
 * Installs an update archive over the program folder B. The archive is unpacked into a new sibling
 * staging folder, and its single top folder is checked against the expected id, platform and
 * version. The tree is then flushed to disk and swapped with B, so B stays untouched until
 * swap_in, and MadeFolder removes the staging folder on any early return. sibling_path names every
 * temporary sibling with the process id and a counter, and remove_old_trees later reads those
 * names to decide which leftovers to delete. StagedFile owns a downloaded file beside B and
 * unlinks it when destroyed.
 */
#include "app/update/install.hpp"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/bundle_identifier.hpp"
#include "app/update/bundle.hpp"

namespace qm::app {

namespace fs = std::filesystem;

namespace {

// Far above any build of ours, far below a disk filled by a hostile archive.
constexpr uint64_t k_extracted_limit = uint64_t(4) << 30;
// Counted per header, so a flood of empty entries is stopped even though it adds nothing toward
// the size limit.
constexpr size_t k_entry_limit = 100000;

// Shared by every sibling name this process makes, so two names from one run never collide, even
// for the same kind.
std::atomic<unsigned> g_sibling_counter { 0 };

std::string system_text()
{
    return std::strerror(errno);
}

struct ReadDeleter {
    // The reader and writer handles are freed on every return path of extract.
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// A folder we made, removed unless kept.
class MadeFolder {
public:
    explicit MadeFolder(fs::path path)
        : m_path(std::move(path))
    {
    }
    ~MadeFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        // Errors are swallowed because a destructor cannot report them. A staging folder left
        // behind keeps its ".new-" name, which remove_old_trees recognises.
        fs::remove_all(m_path, ignored);
    }
    MadeFolder(MadeFolder const&) = delete;
    MadeFolder& operator=(MadeFolder const&) = delete;

    [[nodiscard]] fs::path const& path() const { return m_path; }

private:
    fs::path m_path;
};

auto refused(std::string_view name, std::string_view why)
{
    return fail("io", fmt::format("the update archive holds a refused entry \"{}\": {}", name, why));
}

bool has_dot_dot(std::string_view path)
{
    // Checked per path component, so a name like "a..b" passes while "a/../b" does not.
    for (auto const& part : fs::path(path))
        if (part == "..")
            return true;
    return false;
}

// A relative link target, read from the link's own folder, must stay inside
// the archive's top folder.
bool stays_inside(std::string_view link, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    std::vector<fs::path> parts;
    // The walk starts from the link's own folder: link "top/bin/x" starts from ["top", "bin"].
    for (auto const& part : fs::path(link).parent_path())
        if (!part.empty() && part != ".")
            parts.push_back(part);
    // With link "top/bin/x", target "../lib/y" pops "bin" and pushes "lib" and "y", so it stays
    // inside. Target "../../y" fails at the second "..", since "top" alone may not be left.
    for (auto const& part : fs::path(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part != "..") {
            parts.push_back(part);
            continue;
        }
        // Leaving the top folder, or going above the archive.
        if (parts.size() <= 1)
            return false;
        parts.pop_back();
    }
    return true;
}

// The checks made before an entry touches the disk. libarchive's SECURE_*
// flags cover the written path; the archive's own name is checked here too
// because we write under an absolute prefix of ours.
Result<void> check_entry(archive_entry* entry)
{
    char const* raw = archive_entry_pathname(entry);
    // A null name is treated as empty and refused by the first test.
    std::string_view name = raw ? raw : "";
    if (name.empty() || name.front() == '/' || has_dot_dot(name))
        return refused(name, "its path leaves the folder");
    if (archive_entry_hardlink(entry))
        return refused(name, "hard links are not accepted");
    auto mode = archive_entry_mode(entry);
    // Tested on the archive's own mode before any write; extract additionally masks the
    // permissions it writes.
    if (mode & (S_ISUID | S_ISGID))
        return refused(name, "setuid and setgid files are not accepted");
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return {};
    case AE_IFLNK: {
        char const* target = archive_entry_symlink(entry);
        // A link with no target reaches stays_inside as empty text and is refused there.
        if (!stays_inside(name, target ? target : ""))
            return refused(name, "its link points outside the folder");
        return {};
    }
    default:
        return refused(name, "only files, folders and links are accepted");
    }
}

// libarchive's own text ("Write failed") says little about a full disk;
// the system's error says what happened.
std::string unpack_failure(archive* writer)
{
    char const* text = archive_error_string(writer);
    std::string said = text ? text : "unknown error";
    if (int error = archive_errno(writer); error > 0) {
        std::string system = std::strerror(error);
        // The system text is added only when libarchive's message does not already contain it.
        if (said.find(system) == std::string::npos)
            said += ": " + system;
    }
    return fmt::format("the update could not be unpacked: {}", said);
}

Result<void> copy_data(archive* reader, archive* writer, std::string_view name, uint64_t& extracted)
{
    while (true) {
        void const* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return {};
        if (status != ARCHIVE_OK)
            return fail("io", fmt::format("the update archive could not be read: {}", archive_error_string(reader)));
        // Counted before the write, so the block that crosses the limit is never written to disk.
        extracted += size;
        if (extracted > k_extracted_limit)
            return refused(name, "the archive unpacks to more than 4 GiB");
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            return fail("io", unpack_failure(writer));
    }
}

Result<void> extract(int archive_fd, fs::path const& into)
{
    // Rewinds first, so reading starts at byte zero whatever the descriptor's current offset.
    if (::lseek(archive_fd, 0, SEEK_SET) != 0)
        return fail("io", fmt::format("the update archive could not be read: {}", system_text()));
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        return fail("io", "the update archive could not be read: out of memory");
    // Only tar and GNU tar archives, plain or compressed with gzip, xz or zstd, are read; any
    // other format fails at open or at the first header.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    // Permissions but never owners, and nothing written through a link or above the folder.
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
            | ARCHIVE_EXTRACT_NO_OVERWRITE);
    // The last argument is the read block size in bytes.
    if (archive_read_open_fd(reader.get(), archive_fd, 65536) != ARCHIVE_OK)
        return fail("io", fmt::format("the update archive could not be read: {}", archive_error_string(reader.get())));

    uint64_t extracted = 0;
    size_t entries = 0;
    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return fail("io", fmt::format("the update archive could not be read: {}", archive_error_string(reader.get())));
        if (++entries > k_entry_limit)
            return fail("io", "the update archive holds too many entries");
        TRY_VOID(check_entry(entry));
        std::string name = archive_entry_pathname(entry);
        // Each entry is written by absolute path under the staging folder, and only after
        // check_entry has accepted its archive name.
        archive_entry_set_pathname(entry, (into / name).c_str());
        // Removes group and other write and any special bits: mode 0777 becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return fail("io", unpack_failure(writer.get()));
        // Only regular files carry data; folders and links are complete once their header is
        // written.
        if (archive_entry_filetype(entry) == AE_IFREG)
            TRY_VOID(copy_data(reader.get(), writer.get(), name, extracted));
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return fail("io", unpack_failure(writer.get()));
    }
    // Closing the writer completes work libarchive defers, such as folder permissions and times,
    // so a failure here fails the install too.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail("io", unpack_failure(writer.get()));
    return {};
}

// The one top folder the archive must hold.
Result<fs::path> top_folder(fs::path const& extracted)
{
    std::error_code error;
    std::optional<fs::path> top;
    for (auto const& item : fs::directory_iterator(extracted, error)) {
        // A second item, a plain file or a link at the top refuses the archive: a folder "app"
        // with a "README" beside it fails.
        if (top || !item.is_directory(error) || item.is_symlink(error))
            return fail("io", "the update archive must hold one folder and nothing beside it");
        top = item.path();
    }
    // An unreadable staging folder or an archive with no entries also ends here.
    if (error || !top)
        return fail("io", "the update archive must hold one folder and nothing beside it");
    return *top;
}

Result<void> check_tree(fs::path const& tree, InstallTarget const& target)
{
    // The new tree's bundle.json goes through the same reader as the installed one, so the same
    // size and link rules apply to it.
    auto info = read_bundle_info(tree);
    if (!info)
        return fail("io", fmt::format("the update's {}", info.error().message));
    if (info->id != k_bundle_identifier)
        return fail("io", fmt::format("the update's bundle.json names another application (\"{}\")", info->id));
    if (info->platform != target.platform)
        return fail("io", fmt::format("the update's bundle.json names another platform (\"{}\")", info->platform));
    // The version must equal the one the release announced exactly, so an archive labelled with
    // any other version is refused.
    if (info->version != target.version)
        return fail("io", fmt::format("the update's bundle.json says version {}, not {}", info->version, target.version));
    struct stat program {};
    auto executable = tree / k_bundle_executable;
    // lstat, so a link in place of the executable is refused; only the owner's execute bit is
    // required.
    if (::lstat(executable.c_str(), &program) != 0 || !S_ISREG(program.st_mode) || !(program.st_mode & S_IXUSR))
        return fail("io", "the update has no executable bin/quillmere");
    return {};
}

Result<void> sync_file_system(fs::path const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the whole file system that holds the staging folder, the same one that holds
    // B's parent folder.
    if (fd < 0 || ::syncfs(fd) != 0) {
        auto text = system_text();
        if (fd >= 0)
            ::close(fd);
        return fail("io", fmt::format("the update could not be written out: {}", text));
    }
    ::close(fd);
    return {};
}

// B and the new tree change places in one step; where the file system
// cannot exchange, B is moved aside first and put back if the second move
// fails.
Result<void> swap_in(TreeMoves& moves, fs::path const& tree, fs::path const& program_folder, fs::path const& old_tree)
{
    auto failed = [](int error) { return fail("io", fmt::format("the update could not be installed: {}", std::strerror(error))); };
    // On success both paths still exist with their contents exchanged, so no moment passes without
    // a program at B.
    int error = moves.exchange(tree, program_folder);
    if (error == 0) {
        // `tree` now holds the old program; it waits beside B for the next
        // start, or, when it cannot be moved there, goes with the staging folder.
        (void)moves.rename(tree, old_tree);
        return {};
    }
    // Only these two errors mean the exchange is unsupported; any other failure leaves both trees
    // where they were.
    if (error != EINVAL && error != ENOSYS)
        return failed(error);
    if (int moved = moves.rename(program_folder, old_tree); moved != 0)
        return failed(moved);
    if (int placed = moves.rename(tree, program_folder); placed != 0) {
        (void)moves.rename(old_tree, program_folder);
        return failed(placed);
    }
    return {};
}

}

int TreeMoves::exchange(fs::path const& a, fs::path const& b)
{
    // RENAME_EXCHANGE swaps both names in one step; the result is 0 on success or else the errno.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int TreeMoves::rename(fs::path const& from, fs::path const& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int TreeMoves::sync_folder(fs::path const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

TreeMoves& system_tree_moves()
{
    static TreeMoves moves;
    return moves;
}

fs::path sibling_path(fs::path const& program_folder, std::string_view kind)
{
    auto name = program_folder.filename().string();
    auto n = g_sibling_counter.fetch_add(1);
    // B "/opt/app" with kind "new", pid 42 and counter 3 gives the hidden sibling
    // "/opt/.app.new-42-3".
    return program_folder.parent_path() / fmt::format(".{}.{}-{}-{}", name, kind, ::getpid(), n);
}

Result<StagedFile> StagedFile::create(fs::path const& program_folder)
{
    // A name a crashed run left behind is skipped, never reused.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto path = sibling_path(program_folder, "update");
        // O_EXCL fails on any name already taken, O_NOFOLLOW refuses a link, and mode 0600 keeps
        // the download readable by the owner alone.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return StagedFile(fd, std::move(path));
        // Any error other than a taken name stops at once; after 100 taken names in a row the call
        // gives up.
        if (errno != EEXIST)
            return fail("io", fmt::format("the update cannot be saved beside the program folder: {}", system_text()));
    }
    return fail("io", "the update cannot be saved beside the program folder: no free name");
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{
    // The moved-from object keeps descriptor -1, so its destructor neither closes nor unlinks
    // anything.
    other.m_path.clear();
}

StagedFile::~StagedFile()
{
    // An object that still owns a descriptor closes it and removes its file, so the staged
    // download goes away with the object.
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

Result<void> StagedFile::append(void const* bytes, size_t length)
{
    auto const* at = static_cast<char const*>(bytes);
    while (length > 0) {
        ssize_t written = ::write(m_fd, at, length);
        // An interrupted write is retried, and a short write continues from the first byte not yet
        // written.
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin without making
        // progress.
        if (written <= 0)
            return fail("io", fmt::format("the update cannot be saved: {}", written < 0 ? system_text() : "nothing written"));
        at += written;
        length -= size_t(written);
    }
    return {};
}

Result<void> install_archive(int archive_fd, InstallTarget const& target, TreeMoves& moves)
{
    auto const& program_folder = target.program_folder;
    auto staging = sibling_path(program_folder, "new");
    // No existence check is made first: a name already taken makes mkdir fail instead of reusing
    // another folder.
    if (::mkdir(staging.c_str(), 0700) != 0)
        return fail("io", fmt::format("the update cannot be unpacked beside the program folder: {}", system_text()));
    MadeFolder made(staging);
    TRY_VOID(extract(archive_fd, staging));
    auto tree = TRY(top_folder(staging));
    TRY_VOID(check_tree(tree, target));
    // The tree becomes B: it gets B's usual permissions, not the staging folder's.
    if (::chmod(tree.c_str(), 0755) != 0)
        return fail("io", fmt::format("the update could not be installed: {}", system_text()));
    // Every unpacked byte reaches the disk before the exchange makes it the
    // program: a power cut after it must not leave a half-written program.
    TRY_VOID(sync_file_system(staging));
    auto old_tree = sibling_path(program_folder, "old");
    TRY_VOID(swap_in(moves, tree, program_folder, old_tree));
    // Flushing B's parent makes the renames themselves durable. The update is already in place by
    // then, so a failure here is only written to stderr.
    if (int error = moves.sync_folder(program_folder.parent_path()); error != 0)
        std::fputs(fmt::format("[quillmere] update installed, but its folder could not be flushed: {}\n", std::strerror(error)).c_str(), stderr);
    return {};
}

void remove_old_trees(fs::path const& program_folder)
{
    auto name = program_folder.filename().string();
    auto old = fmt::format(".{}.old-", name);
    std::string const unfinished[] = { fmt::format(".{}.update-", name), fmt::format(".{}.new-", name) };
    std::error_code error;
    for (auto const& item : fs::directory_iterator(program_folder.parent_path(), error)) {
        auto entry = item.path().filename().string();
        // Old trees are removed whatever their process id; download and staging leftovers only
        // once their owning process is gone.
        bool remove = entry.starts_with(old);
        for (auto const& prefix : unfinished) {
            if (!entry.starts_with(prefix))
                continue;
            // "<pid>-<n>": another installation may still be running.
            pid_t pid = 0;
            auto digits = std::string_view(entry).substr(prefix.size());
            auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
            // Kept when the digits do not parse, when no "-" follows them, when the pid is this
            // process's, or when the process exists, since kill succeeds or fails with EPERM.
            // ".app.new-42-3" is removed once no process 42 exists.
            bool ours_or_alive = failed != std::errc() || *end != '-' || pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
            remove = !ours_or_alive;
        }
        if (!remove)
            continue;
        std::error_code ignored;
        fs::remove_all(item.path(), ignored);
    }
}

}
