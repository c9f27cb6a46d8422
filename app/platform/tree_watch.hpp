#pragma once

// The file-system change notifier for one folder tree. It reports raw changes
// as they happen; batching them is the host's debouncer's work.

#include <memory>
#include <string>

#include <tl/expected.hpp>

namespace qm::app {

// Called on the notifier's own thread.
class ChangeSink {
public:
    virtual ~ChangeSink() = default;

    // An absolute path below the root (or the root itself) changed.
    virtual void changed(std::string const& absolute_path) = 0;
    // Individual changes were lost: everything may have changed.
    virtual void rescan() = 0;
    // The notifier failed to follow part of the tree; it keeps running.
    virtual void error(std::string const& message) = 0;
};

// A running watch; destroying it stops the notifier's thread before it returns.
class TreeWatch {
public:
    virtual ~TreeWatch() = default;
};

class TreeWatchService {
public:
    virtual ~TreeWatchService() = default;

    // Watches `root` and every folder below it. Only watching the root itself
    // happens before this returns; the rest of the tree is walked on the
    // notifier's thread. Fails with the display text of the failure.
    virtual tl::expected<std::unique_ptr<TreeWatch>, std::string> watch(std::string const& root, ChangeSink& sink) = 0;
};

}
