// Start-up time: from just before exec to the main page's first finished
// load, 10 cold starts (a fresh home each) and 10 warm ones (one home reused
// after a first start), for the application and for a bare web view loading
// the same page. Run it on a display (tools/with-display.sh when there is none):
//   bench_startup PATH/TO/startup_probe

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads the same CLOCK_MONOTONIC clock that the probe prints, in nanoseconds, so a time taken here
// can be subtracted from the probe's report.
long long monotonic_ns()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// mkdtemp fills in the trailing XXXXXX in place and creates the folder. If it fails, the whole
// benchmark stops with status 1.
std::string fresh_home()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-startup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// Milliseconds from exec to the probe's report, or a negative number on failure.
double one_start(std::string const& probe, bool bare, std::string const& home)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    // The clock is read before the fork, so each figure includes the fork and exec as well as the
    // probe's own start.
    long long before = monotonic_ns();
    pid_t child = ::fork();
    // In the child, stdout goes into the pipe and every XDG folder points inside `home`, so a
    // start sees only that home's config, data and cache.
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        // execl returns only when it fails; the 127 exit then makes the parent return -1.
        if (bare)
            ::execl(probe.c_str(), probe.c_str(), "--bare", nullptr);
        else
            ::execl(probe.c_str(), probe.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent closed its copy of the write end first; without that, this read loop would never
    // see end of file after the probe exits.
    std::string text;
    char buffer[64];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A start counts as failed if the probe ended abnormally, exited non-zero (for example, when
    // no load ever finished) or printed nothing.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        return -1;
    // For example, if before is 1,000,000,000 and the probe prints 1,350,000,000, the figure is
    // 350.0 ms. stoll stops at the trailing newline.
    return static_cast<double>(std::stoll(text) - before) / 1e6;
}

struct Figures {
    double median = 0;
    double min = 0;
    double max = 0;
};

// The vector is taken by value, so sorting leaves the caller's copy unchanged. It needs at least
// one time, and main always passes 10. With n = 10, the median is the mean of times[4] and
// times[5].
Figures figures(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    return { median, times.front(), times.back() };
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: bench_startup PATH/TO/startup_probe\n", stderr);
        return 2;
    }
    std::string probe = argv[1];
    constexpr int runs = 10;
    std::vector<std::string> homes;
    std::printf("%-6s %-5s %10s %10s %10s\n", "probe", "start", "median ms", "min ms", "max ms");
    // The array is indexed [bare][warm]; row 0 is the application and row 1 is the bare view.
    double medians[2][2] = {};
    for (int bare = 0; bare <= 1; ++bare) {
        for (int warm = 0; warm <= 1; ++warm) {
            std::vector<double> times;
            // For a warm case, this one home gets an untimed first start and is then reused for
            // all 10 timed starts.
            std::string reused = fresh_home();
            homes.push_back(reused);
            if (warm && one_start(probe, bare, reused) < 0) {
                std::fputs("the probe failed\n", stderr);
                return 1;
            }
            for (int i = 0; i < runs; ++i) {
                std::string home = warm ? reused : fresh_home();
                if (!warm)
                    homes.push_back(home);
                double ms = one_start(probe, bare, home);
                if (ms < 0) {
                    std::fputs("the probe failed\n", stderr);
                    return 1;
                }
                times.push_back(ms);
            }
            auto f = figures(times);
            medians[bare][warm] = f.median;
            std::printf("%-6s %-5s %10.1f %10.1f %10.1f\n", bare ? "bare" : "app", warm ? "warm" : "cold", f.median, f.min, f.max);
        }
    }
    // A ratio above 1 means the application's median start is slower than the bare view's.
    std::printf("app / bare (median): cold %.2f, warm %.2f\n", medians[0][0] / medians[1][0], medians[0][1] / medians[1][1]);
    for (auto const& home : homes) {
        // The error_code overload is used so that a folder failing to delete does not throw at the
        // very end.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    return 0;
}
