#pragma once

#ifndef QM_PLATFORM_LINUX
#error "the Linux services sit above the host: link quillmere_platform_linux"
#endif

// The Linux change notifier: inotify, one watch per folder, one thread.

#include <atomic>
#include <memory>
#include <string>

#include "app/platform/tree_watch.hpp"

namespace qm::app::gtk {

class InotifyWatchService final : public TreeWatchService {
public:
    tl::expected<std::unique_ptr<TreeWatch>, std::string> watch(std::string const& root, ChangeSink& sink) override;
};

// What a running watch can tell about itself.
class InotifyWatch : public TreeWatch {
public:
    // Folders watched now, the root included.
    [[nodiscard]] virtual size_t watched_folders() const = 0;
    // The walk of the tree that existed at start has ended.
    [[nodiscard]] virtual bool walked() const = 0;
};

}
