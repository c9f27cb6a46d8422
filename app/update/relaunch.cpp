/*
 * Starts a fresh copy of the program in its own session, passes it the starter's pid as an
 * argument, reads that pid back and waits for a process to end.
 */
#include "app/update/relaunch.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace qm::app {

Result<void> spawn_relaunch(std::filesystem::path const& executable)
{
    auto program = executable.string();
    auto argument = fmt::format("{}{}", k_relaunched_from, ::getpid());
    // The only argument is the prefix followed by our pid, the form relaunched_from parses back.
    char* argv[] = { program.data(), argument.data(), nullptr };
    posix_spawnattr_t attributes;
    if (int failed = posix_spawnattr_init(&attributes); failed != 0)
        return fail("io", std::strerror(failed));
    // Its own session: the new instance outlives us and our terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    int failed = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return fail("io", std::strerror(failed));
    return {};
}

std::optional<pid_t> relaunched_from(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!argument.starts_with(k_relaunched_from))
            continue;
        auto digits = argument.substr(k_relaunched_from.size());
        pid_t pid = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        // Only the prefix followed by nothing but digits counts, with a pid above 1, so
        // "<prefix>0", "<prefix>-5" and "<prefix>12x" are skipped and the next argument is tried.
        if (error == std::errc() && end == digits.data() + digits.size() && pid > 1)
            return pid;
    }
    return std::nullopt;
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit)
{
    int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    // A pid that no longer exists counts as exited; any other failure to open the pidfd returns
    // false.
    if (fd < 0)
        return errno == ESRCH;
    pollfd ready { fd, POLLIN, 0 };
    int polled;
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A pidfd turns readable when its process ends; after a signal interrupts poll, the wait
        // resumes with only the time left, never below zero.
        polled = ::poll(&ready, 1, int(std::max<int64_t>(0, left.count())));
    } while (polled < 0 && errno == EINTR);
    ::close(fd);
    return polled > 0;
}

}
