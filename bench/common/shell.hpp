#pragma once

#include <cstdio>
#include <string>

namespace qm::bench {

// What a shell command writes to its standard output; empty where it could not run.
inline std::string sh(std::string const& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[8192];
    size_t n = 0;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe)
        ::pclose(pipe);
    return out;
}

}
