#pragma once

// Starting the program again after an update, and the new instance's wait
// for the old one: on this desktop the old process holds the unique bus
// name, the key grab and the status-bar item until it ends.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

#include "result.hpp"

namespace qm::app {

inline constexpr std::string_view k_relaunched_from = "--relaunched-from=";
inline constexpr std::chrono::seconds k_relaunch_wait { 10 };

// Starts `executable --relaunched-from=<our pid>` in a session of its own.
// glibc reports a failed exec at once, so success means it runs; otherwise
// "io" with the system's text.
[[nodiscard]] Result<void> spawn_relaunch(std::filesystem::path const& executable);

// The pid in a `--relaunched-from=<pid>` argument, if any is valid.
[[nodiscard]] std::optional<pid_t> relaunched_from(int argc, char** argv);

// Waits until `pid` has ended or `limit` has passed; a pid that is already
// gone returns at once. True when it ended.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

}
