#pragma once

// The workspace watcher: tells every page what another program changed in
// the workspace, leaving out hidden paths and the application's own writes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/watch_debouncer.hpp"
#include "own_writes.hpp"

namespace qm::app {

class App;

struct WatchContext {
    App* app = nullptr;
    // The root as the Workspace holds it, then its canonical form when that
    // differs: the notifier may name paths under either.
    std::vector<std::string> roots;
    std::shared_ptr<OwnWriteRegistry> own_writes;
};

// The debouncer with the notifier it is fed by.
class RunningWatcher {
public:
    RunningWatcher(std::unique_ptr<Debouncer> debouncer, std::unique_ptr<TreeWatch> watch);
    ~RunningWatcher();

private:
    std::unique_ptr<Debouncer> m_debouncer;
    std::unique_ptr<TreeWatch> m_watch;
};

// Starts the watcher unless one runs; any thread, never with `Ws` held. A
// root that is missing or not a folder ends the attempt silently; a failure
// to set up writes "[quillmere] watcher not started: {}". The next workspace
// command tries again.
void start_watcher(App& app);

// The debouncer's handler, one batch at a time.
void on_watch_events(WatchContext const& context, WatchBatch const& batch);

// Whether the changed path holds now what an own write left there: the write
// recorded the path itself (`below` empty) or the folder above `below`.
using HoldsOutcome = std::function<bool(OwnWriteOutcome const&, std::string_view below)>;

// Whether the change at `path` is the application's own. The nearest record
// of `path` or of a folder above it made under 3 seconds before `now` (or
// later than `now`) decides, and only by what the path holds: another program
// writing right after the application, or inside a folder it just made or
// moved, is never taken for it. A record that tells nothing passes the path
// itself within the window and covers nothing below it.
[[nodiscard]] bool is_own_write(OwnWriteRegistry const& registry, std::string_view path, Clock::TimePoint now,
    HoldsOutcome const& holds);

// Whether the entry at `absolute` holds now what `outcome` left at the path
// `below` under the recorded one (itself when empty). Absent: nothing there.
// Bytes: a regular file of exactly those bytes. A folder: itself a folder,
// an entry below it unchanged since it was recorded, and nothing else.
// Links and special files hold no bytes.
[[nodiscard]] bool file_holds(std::string const& absolute, OwnWriteOutcome const& outcome, std::string_view below = {});

}
