#pragma once

// A display-test program's own home: HOME and the XDG base folders point into
// it, with a private runtime folder, so nothing of the user's desktop is read
// or written. Call it before GTK reads any of them.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qm::test {

inline void use_home(std::string const& home)
{
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    std::filesystem::create_directories(home + "/run");
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
}

}
