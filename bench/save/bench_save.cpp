// What a durable save costs: safe_replace_checked (metadata carried over,
// temporary sibling, fsync, exchange, the old file compared, folder fsync) against the least a careful C
// program does, on the same bytes in the same folder.
//
//   build/bench/save/bench_save [DIR]
//
// DIR (default ".") must be on a real disk: on tmpfs fsync costs nothing and
// the figures would mean nothing. See README.md.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "checked_replace.hpp"
#include "file_writes.hpp"

namespace {

// Every round first runs k_warmup rounds whose times are thrown away, then k_rounds timed rounds,
// so the first opens and cache fills do not skew the medians.
constexpr int k_rounds = 200;
constexpr int k_warmup = 5;

// The median and 95th percentile of one way's timings at one size, in microseconds.
struct Figures {
    double median_us;
    double p95_us;
};

// Labels the statfs type for the printout. Only tmpfs and ramfs change what main does. Any other
// type prints "unknown" next to its hex value.
char const* fs_type_name(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case EXT4_SUPER_MAGIC: return "ext2/ext3/ext4";
    case XFS_SUPER_MAGIC: return "xfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case TMPFS_MAGIC: return "tmpfs";
    case RAMFS_MAGIC: return "ramfs";
    case OVERLAYFS_SUPER_MAGIC: return "overlay";
    case NFS_SUPER_MAGIC: return "nfs";
    case F2FS_SUPER_MAGIC: return "f2fs";
    case MSDOS_SUPER_MAGIC: return "vfat";
    case V9FS_MAGIC: return "9p";
    case FUSE_SUPER_MAGIC: return "fuse";
    case 0x2FC12FC1: return "zfs";
    }
    return "unknown";
}

// Takes the samples by value, so the sort leaves the caller's vector alone.
Figures summarize(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    // Nearest rank, rounded to the closest index. With 200 samples, q = 0.5 gives 99.5 + 0.5 =
    // 100, so index 100. q = 0.95 gives 189.05 + 0.5 = 189.55, which truncates to index 189.
    auto at = [&](double q) { return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1) + 0.5)]; };
    return { at(0.5), at(0.95) };
}

// Loops because write may take fewer bytes than asked. A zero or negative return gives false, so a
// short write never counts as a save.
bool write_fully(int fd, std::string const& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// (b): open the temporary file, write, fsync, close, rename.
bool minimal_save(std::string const& temp, std::string const& target, std::string const& bytes)
{
    // O_TRUNC matters because the same temporary name is reused every round. The 0666 mode is
    // still narrowed by the umask.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // fsync runs only after every byte was written.
    bool ok = write_fully(fd, bytes) && ::fsync(fd) == 0;
    // close runs even when the write or fsync failed, so no descriptor leaks over the rounds. A
    // failing close also fails the save.
    ok = ::close(fd) == 0 && ok;
    // The rename comes only after the data is flushed and closed, so the target holds either the
    // old bytes or the new ones in full.
    return ok && ::rename(temp.c_str(), target.c_str()) == 0;
}

// (c): (b), then the folder is flushed so the rename survives a power cut.
bool minimal_save_and_sync_folder(std::string const& folder, std::string const& temp, std::string const& target,
    std::string const& bytes)
{
    if (!minimal_save(temp, target, bytes))
        return false;
    // The folder is opened read-only because only its descriptor is needed for fsync.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool ok = ::fsync(dir) == 0;
    // The folder descriptor is closed whether or not its fsync worked.
    return ::close(dir) == 0 && ok;
}

// Wall time of one save on the monotonic clock. A failed save ends the whole run, because its time
// would mean nothing.
double time_us(std::function<bool()> const& save)
{
    auto start = std::chrono::steady_clock::now();
    if (!save()) {
        std::perror("save failed");
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: bench_save [DIR]\n");
        return 2;
    }
    std::string const dir = argc == 2 ? argv[1] : ".";
    // The file system is checked before anything is created, so a refused folder is left
    // untouched.
    struct statfs info {};
    if (::statfs(dir.c_str(), &info) != 0) {
        std::perror(dir.c_str());
        return 2;
    }
    char const* type = fs_type_name(info.f_type);
    std::printf("folder %s, file system %s (0x%lx)\n", dir.c_str(), type, static_cast<unsigned long>(info.f_type));
    if (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC) {
        std::fprintf(stderr, "bench_save: %s lives in memory; fsync costs nothing there. Give a folder on a disk.\n", dir.c_str());
        return 2;
    }

    std::string pattern = (std::filesystem::path(dir) / "qm-bench-save-XXXXXX").string();
    // mkdtemp overwrites the Xs in place, so pattern holds the new folder's name afterwards. Each
    // run works in a fresh folder and removes it at the end.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    std::string const work = pattern;
    // Each way replaces its own file, so no way ever finds another's bytes.
    std::string const target_a = work + "/a.md";
    std::string const target_b = work + "/b.md";
    std::string const target_c = work + "/c.md";

    std::printf("%d rounds per size and way after %d warm-up rounds, the three ways interleaved; times in microseconds\n",
        k_rounds, k_warmup);
    std::printf("(a) safe_replace_checked: metadata copy, O_EXCL temporary, fsync, exchange, old file compared twice, folder fsync\n");
    std::printf("(b) open O_CREAT|O_TRUNC, write, fsync, close, rename\n");
    std::printf("(c) (b) plus the folder fsync\n\n");
    std::printf("%-8s  %10s %10s  %10s %10s  %10s %10s  %6s %6s\n", "size", "a median", "a p95", "b median", "b p95",
        "c median", "c p95", "a/b", "a/c");

    // A fixed seed gives the same content on every run.
    std::mt19937_64 rng(42);
    struct Size {
        char const* label;
        size_t bytes;
    } const sizes[] = { { "1 KiB", 1024 }, { "5 KiB", 5 * 1024 }, { "100 KiB", 100 * 1024 }, { "1 MiB", 1024 * 1024 } };
    for (auto const& size : sizes) {
        std::string bytes(size.bytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = i % 72 == 71 ? '\n' : static_cast<char>('a' + rng() % 26);
        // Every target exists with the same bytes before timing starts. Each timed save therefore
        // replaces a file of equal size instead of creating one.
        for (auto const& target : { target_a, target_b, target_c }) {
            if (!qm::atomic_write(target, bytes)) {
                std::fprintf(stderr, "bench_save: cannot write in %s\n", work.c_str());
                return 1;
            }
        }

        std::vector<double> a, b, c;
        // The three ways run back to back in every round, so drift in disk or cache state touches
        // all of them alike.
        for (int round = 0; round < k_warmup + k_rounds; ++round) {
            double ta = time_us([&] {
                // Old and new bytes are the same buffer. The save counts only when a result comes
                // back with current unset and kept empty; anything else stops the run through
                // time_us.
                auto replaced = qm::safe_replace_checked(qm::fs::system_fs(), target_a, bytes, bytes, { "a (conflict)", ".md" });
                return replaced && !replaced->current && replaced->kept.empty();
            });
            // Both temporary files sit in the same folder as their targets, so rename never
            // crosses file systems.
            double tb = time_us([&] { return minimal_save(work + "/.b.md.tmp", target_b, bytes); });
            double tc = time_us([&] { return minimal_save_and_sync_folder(work, work + "/.c.md.tmp", target_c, bytes); });
            if (round < k_warmup)
                continue;
            a.push_back(ta);
            b.push_back(tb);
            c.push_back(tc);
        }
        // a/b or a/c above 1 means safe_replace_checked costs that many times more at the median.
        auto fa = summarize(a), fb = summarize(b), fc = summarize(c);
        std::printf("%-8s  %10.0f %10.0f  %10.0f %10.0f  %10.0f %10.0f  %6.2f %6.2f\n", size.label, fa.median_us,
            fa.p95_us, fb.median_us, fb.p95_us, fc.median_us, fc.p95_us, fa.median_us / fb.median_us,
            fa.median_us / fc.median_us);
        // Flushing shows each row as its size finishes, even when stdout is a pipe.
        std::fflush(stdout);
    }

    // The error_code form keeps a failed cleanup from throwing or changing the exit status.
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return 0;
}
