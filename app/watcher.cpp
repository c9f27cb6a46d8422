/*
 * Turns debounced batches into "workspace-changed" events for every page, and starts the watcher.
 * start_watcher builds a WatchContext from the workspace root and its canonical form, feeds the
 * platform's tree watch into a Debouncer, and keeps both in the slot as a RunningWatcher.
 * on_watch_events maps each changed absolute path to an NFC path relative to a root. It drops
 * invalid UTF-8, empty or hidden paths and the application's own writes, then sends each remaining
 * path once; an error or rescan sends an empty list instead. is_own_write finds the nearest recent
 * record for the path or a folder above it, and file_holds checks whether the disk still matches
 * it.
 */
#include "app/watcher.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.hpp"
#include "app/events.hpp"
#include "core/platform/fs.hpp"
#include "stamp.hpp"
#include "unicode.hpp"

namespace qm::app {

namespace {

constexpr auto k_own_write_window = std::chrono::seconds(3);

// The registry is reshaped by the workspace library's owners; read it here only.
std::optional<OwnWriteRegistry::Record> own_write_record(OwnWriteRegistry const& registry, std::string_view key)
{
    return registry.last_record(key);
}

bool recent(Clock::TimePoint stamped, Clock::TimePoint now)
{
    // A record stamped later than now counts as recent; otherwise 2.9 s old is recent and 3 s is
    // not.
    return stamped > now || now - stamped < k_own_write_window;
}

// The bytes of the regular file open as `fd`, when there are exactly `size`.
std::optional<std::string> read_exactly(int fd, uint64_t size)
{
    // One byte more than expected is asked for, so a file that grew reads as size + 1 and fails
    // the check.
    std::string bytes(static_cast<size_t>(size) + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or an error stops the loop; an error leaves the count short, so the result
        // is none.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != size)
        return std::nullopt;
    bytes.resize(got);
    return bytes;
}

// The path's components; empty ones and "." count as nothing, as in a path walk.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Using <= lets the final part be taken: "/a//./b/" gives "a", "b".
    while (start <= path.size()) {
        auto cut = path.find('/', start);
        auto part = path.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (cut == std::string_view::npos)
            break;
        start = cut + 1;
    }
    return parts;
}

// The rest of `path` after the components of `root`, joined by "/", or none
// when `path` is not under `root`.
std::optional<std::string> relative_under(std::string_view root, std::string_view path)
{
    auto root_parts = components(root);
    auto path_parts = components(path);
    // Root "/a/b" with path "/a/b/c/d" gives "c/d", while "/a/bc" is not under it; the root itself
    // gives "", which the caller drops.
    if (path_parts.size() < root_parts.size() || !std::equal(root_parts.begin(), root_parts.end(), path_parts.begin()))
        return std::nullopt;
    std::string rest;
    for (size_t i = root_parts.size(); i < path_parts.size(); ++i) {
        if (!rest.empty())
            rest.push_back('/');
        rest.append(path_parts[i]);
    }
    return rest;
}

// Any segment that starts with a dot counts, e.g. "notes/.git/x".
bool has_hidden_segment(std::string_view relative)
{
    size_t start = 0;
    for (;;) {
        auto cut = relative.find('/', start);
        auto part = relative.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
        if (!part.empty() && part.front() == '.')
            return true;
        if (cut == std::string_view::npos)
            return false;
        start = cut + 1;
    }
}

void send_changed(App& app, std::vector<std::string> const& paths)
{
    (void)emit(app, "workspace-changed", nlohmann::json { { "paths", paths } }, EventTarget::all());
}

std::vector<std::string> watch_roots(std::string const& root)
{
    std::vector<std::string> roots { root };
    std::error_code error;
    // When canonicalisation fails, e.g. for a missing root, only the root as given is watched.
    auto canonical = std::filesystem::canonical(root, error);
    // Compared by components: "/a/b/" and "/a/b" are one root.
    if (!error && components(canonical.native()) != components(root))
        roots.push_back(canonical.string());
    return roots;
}

// The notifier's error texts, in debug form.
std::string debug_list(std::vector<std::string> const& errors)
{
    // fmt's range support renders the list as ["a", "b"].
    return fmt::format("{}", errors);
}

}

RunningWatcher::RunningWatcher(std::unique_ptr<Debouncer> debouncer, std::unique_ptr<TreeWatch> watch)
    : m_debouncer(std::move(debouncer))
    , m_watch(std::move(watch))
{
}

RunningWatcher::~RunningWatcher()
{
    // The notifier feeds the debouncer: stop it first.
    m_watch.reset();
    // Destroying the debouncer then stops and joins its ticking thread.
    m_debouncer.reset();
}

WatchSlot::WatchSlot() = default;
WatchSlot::~WatchSlot() = default;

bool file_holds(std::string const& absolute, OwnWriteOutcome const& outcome, std::string_view below)
{
    using Kind = OwnWriteOutcome::Kind;
    // A record that tells nothing vouches only for the recorded path itself.
    if (outcome.kind == Kind::Unknown)
        return below.empty();
    // Below the recorded path, what the write left is nothing, or the
    // folder's entry as it was.
    std::optional<EntryStamp> left;
    // Only a folder outcome carries entries below it; a path below any other kind finds nothing
    // there.
    if (!below.empty() && outcome.kind == Kind::Folder) {
        if (auto found = outcome.below.find(below); found != outcome.below.end())
            left = found->second;
    }
    // "nothing" means absence is expected: the path itself with an Absent outcome, or a path below
    // with no recorded entry.
    bool const nothing = below.empty() ? outcome.kind == Kind::Absent : !left;
    auto stat = fs::system_fs().lstat(absolute);
    // Only ENOENT or ENOTDIR count as absent; any other lstat error means the path does not hold.
    if (!stat)
        return (stat.error() == ENOENT || stat.error() == ENOTDIR) && nothing;
    // Something is on disk where nothing was left.
    if (nothing)
        return false;
    if (left)
        return entry_stamp(*stat) == *left;
    // For the folder itself, only its type is checked.
    if (outcome.kind == Kind::Folder)
        return stat->type == fs::FileType::Directory;
    // lstat does not follow links, so a link or special file fails here, and a size mismatch fails
    // before any read.
    if (stat->type != fs::FileType::Regular || stat->size != outcome.size)
        return false;
    // Never through a link, never waiting on a file that is not one.
    int fd = ::open(absolute.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    auto bytes = read_exactly(fd, outcome.size);
    ::close(fd);
    return bytes && content_stamp(*bytes) == outcome.stamp;
}

bool is_own_write(OwnWriteRegistry const& registry, std::string_view path, Clock::TimePoint now, HoldsOutcome const& holds)
{
    // Walks up one component at a time, "a/b/c", then "a/b", then "a", stopping when no '/' is
    // left. A record that is not recent does not stop the walk.
    std::string_view candidate = path;
    for (;;) {
        if (auto own = own_write_record(registry, candidate); own && recent(own->at, now)) {
            // With path "a/b/c" and candidate "a", below is "b/c".
            auto below = candidate.size() == path.size() ? std::string_view() : path.substr(candidate.size() + 1);
            if (own->outcome.kind == OwnWriteOutcome::Kind::Unknown)
                return below.empty();
            return holds(own->outcome, below);
        }
        auto cut = candidate.rfind('/');
        if (cut == std::string_view::npos)
            return false;
        candidate = candidate.substr(0, cut);
    }
}

void on_watch_events(WatchContext const& context, WatchBatch const& batch)
{
    auto& app = *context.app;
    // Errors go to stderr and every page receives an empty path list.
    if (!batch.errors.empty()) {
        std::fputs(fmt::format("[quillmere] watcher: {}\n", debug_list(batch.errors)).c_str(), stderr);
        send_changed(app, {});
        return;
    }
    if (batch.events.empty())
        return;
    std::vector<std::string> collected;
    for (auto const& event : batch.events) {
        // A rescan sends an empty list and drops the rest of the batch, including paths already
        // collected.
        if (event.rescan) {
            send_changed(app, {});
            return;
        }
        for (auto const& path : event.paths) {
            std::optional<std::string> relative;
            // The first root that contains the path wins, with the root as given tried before the
            // canonical one.
            for (auto const& root : context.roots) {
                relative = relative_under(root, path);
                if (relative)
                    break;
            }
            if (!relative || !is_valid_utf8(*relative))
                continue;
            // NFC makes differently normalised spellings of one name compare equal, both here and
            // against the registry.
            auto normal = to_nfc(*relative);
            if (normal.empty() || has_hidden_segment(normal))
                continue;
            auto holds = [&path](OwnWriteOutcome const& outcome, std::string_view below) {
                return file_holds(path, outcome, below);
            };
            // Without a registry nothing is filtered; the clock is read afresh for each path.
            if (context.own_writes && is_own_write(*context.own_writes, normal, app.platform().clock->now(), holds))
                continue;
            // A linear search keeps each path once, in the order it was first seen.
            if (std::find(collected.begin(), collected.end(), normal) == collected.end())
                collected.push_back(std::move(normal));
        }
    }
    if (!collected.empty())
        send_changed(app, collected);
}

void start_watcher(App& app)
{
    auto* slot = app.state().watch_slot.get();
    auto* ws = app.state().ws.get();
    if (!slot || !ws)
        return;
    // The slot lock is held to the end, so concurrent calls set up at most one watcher.
    std::lock_guard slot_lock(slot->mutex);
    if (slot->watcher)
        return;
    auto refs = ws->copy_refs();
    if (!refs)
        return;
    std::error_code error;
    if (!std::filesystem::is_directory(refs->root, error))
        return;

    // The context moves into the handler, which shares ownership of the registry.
    WatchContext context { &app, watch_roots(refs->root), refs->own_writes };
    auto debouncer = std::make_unique<Debouncer>(*app.platform().clock,
        [context = std::move(context)](WatchBatch const& batch) { on_watch_events(context, batch); });
    // The tree watch feeds the debouncer by reference; RunningWatcher's destructor keeps that
    // order when both go.
    auto watch = app.platform().tree_watch->watch(refs->root, *debouncer);
    // On failure the debouncer is dropped with no thread started, and the slot stays empty so a
    // later call retries.
    if (!watch) {
        std::fputs(fmt::format("[quillmere] watcher not started: {}\n", watch.error()).c_str(), stderr);
        return;
    }
    try {
        // The thread starts only once the watch exists; if it cannot, the watch is destroyed
        // before the debouncer because it was declared after it.
        debouncer->start();
    } catch (std::system_error const& failure) {
        std::fputs(fmt::format("[quillmere] watcher not started: {}\n", failure.what()).c_str(), stderr);
        return;
    }
    // A filled slot makes later calls return early.
    slot->watcher = std::make_unique<RunningWatcher>(std::move(debouncer), std::move(*watch));
}

}
