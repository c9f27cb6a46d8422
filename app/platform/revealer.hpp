#pragma once

#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// Shows one file selected in the desktop's file manager. Callable from any
// thread.
class Revealer {
public:
    virtual ~Revealer() = default;

    // `resolved_path` is absolute with no link left in it. Failure: the
    // system's own text, for the log.
    virtual tl::expected<void, std::string> reveal(std::string const& resolved_path) = 0;
};

}
