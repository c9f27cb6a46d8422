#include "app/platform/linux/inotify_watch.hpp"

#include <array>
#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "errors.hpp"

namespace qm::app::gtk {

namespace {

constexpr uint32_t k_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

// A root that vanished is looked for again this often.
constexpr int k_rearm_interval_ms = 1000;

bool is_hidden(std::string_view name)
{
    return !name.empty() && name.front() == '.';
}

bool is_real_folder(std::string const& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class Watch final : public InotifyWatch {
public:
    Watch(std::string root, ChangeSink& sink, int inotify, int stop)
        : m_root(std::move(root))
        , m_sink(sink)
        , m_inotify(inotify)
        , m_stop(stop)
    {
    }

    ~Watch() override
    {
        uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_inotify);
        ::close(m_stop);
    }

    // The root alone, before anything else: its failure is the caller's.
    // The root may be a link to a folder (that is how the workspace was
    // given), so it alone is followed.
    tl::expected<void, std::string> watch_root()
    {
        int wd = ::inotify_add_watch(m_inotify, m_root.c_str(), k_mask & ~IN_DONT_FOLLOW);
        if (wd < 0)
            return tl::unexpected(fmt::format("{}: {}", m_root, os_error_text(errno)));
        m_root_wd = wd;
        remember(wd, m_root);
        return {};
    }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }

    size_t watched_folders() const override { return m_count.load(); }
    bool walked() const override { return m_walked.load(); }

private:
    void remember(int wd, std::string const& path)
    {
        if (auto it = m_paths.find(wd); it != m_paths.end())
            m_wds.erase(it->second);
        m_paths[wd] = path;
        m_wds[path] = wd;
        m_count = m_paths.size();
    }

    void forget(int wd)
    {
        if (auto it = m_paths.find(wd); it != m_paths.end()) {
            m_wds.erase(it->second);
            m_paths.erase(it);
        }
        m_count = m_paths.size();
    }

    // Watches every real folder below `top` (already watched), without
    // following links and without entering hidden folders. With `report`,
    // tells the sink of every entry found: it may have appeared before its
    // folder was watched.
    void add_tree(std::string const& top, bool report)
    {
        std::vector<std::string> stack { top };
        bool first = true;
        while (!stack.empty()) {
            auto folder = std::move(stack.back());
            stack.pop_back();
            if (!first) {
                int wd = ::inotify_add_watch(m_inotify, folder.c_str(), k_mask);
                if (wd < 0) {
                    // A folder gone or replaced in the meantime is no failure.
                    if (errno != ENOENT && errno != ENOTDIR)
                        m_sink.error(fmt::format("{}: {}", folder, os_error_text(errno)));
                    continue;
                }
                remember(wd, folder);
            }
            first = false;
            DIR* dir = ::opendir(folder.c_str());
            if (!dir)
                continue;
            while (auto* entry = ::readdir(dir)) {
                std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                auto path = folder + "/" + std::string(name);
                if (report)
                    m_sink.changed(path);
                if (is_hidden(name))
                    continue;
                bool folder_entry = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && is_real_folder(path));
                if (folder_entry)
                    stack.push_back(std::move(path));
            }
            ::closedir(dir);
        }
    }

    void drop_all_watches()
    {
        for (auto const& [wd, path] : m_paths)
            ::inotify_rm_watch(m_inotify, wd);
        m_paths.clear();
        m_wds.clear();
        m_count = 0;
        m_root_wd = -1;
    }

    // Watches at or below `path`, which left the tree.
    void drop_below(std::string const& path)
    {
        std::vector<int> gone;
        for (auto const& [wd, watched] : m_paths) {
            if (watched == path || watched.starts_with(path + "/"))
                gone.push_back(wd);
        }
        for (int wd : gone) {
            ::inotify_rm_watch(m_inotify, wd);
            forget(wd);
        }
    }

    // A folder moved inside the tree keeps its watches; only their paths change.
    void rename_below(std::string const& from, std::string const& to)
    {
        std::vector<std::pair<int, std::string>> moved;
        for (auto const& [wd, watched] : m_paths) {
            if (watched == from)
                moved.emplace_back(wd, to);
            else if (watched.starts_with(from + "/"))
                moved.emplace_back(wd, to + watched.substr(from.size()));
        }
        for (auto& [wd, path] : moved)
            remember(wd, path);
    }

    void new_folder(std::string const& path, std::string_view name)
    {
        if (is_hidden(name))
            return;
        int wd = ::inotify_add_watch(m_inotify, path.c_str(), k_mask);
        if (wd < 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                m_sink.error(fmt::format("{}: {}", path, os_error_text(errno)));
            return;
        }
        remember(wd, path);
        add_tree(path, true);
    }

    void root_lost()
    {
        drop_all_watches();
        m_root_missing = true;
    }

    // Once the root is a folder again, watch it anew and have everything reloaded.
    void try_rearm()
    {
        struct stat info {};
        if (::stat(m_root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return;
        if (!watch_root())
            return;
        m_root_missing = false;
        add_tree(m_root, false);
        m_sink.rescan();
    }

    void handle(inotify_event const& event, std::unordered_map<uint32_t, std::string>& moved_out)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            m_sink.rescan();
            return;
        }
        auto it = m_paths.find(event.wd);
        if (it == m_paths.end())
            return;
        std::string folder = it->second;
        if (event.mask & IN_IGNORED) {
            forget(event.wd);
            if (event.wd == m_root_wd)
                root_lost();
            return;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A folder below the root is reported by its parent's event.
            if (event.wd == m_root_wd) {
                m_sink.changed(m_root);
                root_lost();
            }
            return;
        }
        std::string_view name = event.len ? std::string_view(event.name) : std::string_view();
        auto path = name.empty() ? folder : folder + "/" + std::string(name);
        m_sink.changed(path);
        if (!(event.mask & IN_ISDIR))
            return;
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            settle_moved_out(path, moved_out);
        if (event.mask & IN_CREATE) {
            new_folder(path, name);
        } else if (event.mask & IN_MOVED_FROM) {
            moved_out[event.cookie] = path;
        } else if (event.mask & IN_MOVED_TO) {
            auto from = moved_out.find(event.cookie);
            if (from != moved_out.end()) {
                rename_below(from->second, path);
                moved_out.erase(from);
            }
            // Moved in from outside, or from a hidden folder nobody watched.
            if (!m_wds.contains(path))
                new_folder(path, name);
        }
    }

    // A folder moved out of `path` earlier in this drain keeps its watches
    // under that name until the drain ends; one that now arrives there must
    // not be taken for it, nor lose its own watches when those are dropped.
    // The two halves of one rename are never split by another change at the
    // same name, so a folder gone from `path` by now has left the tree.
    void settle_moved_out(std::string const& path, std::unordered_map<uint32_t, std::string>& moved_out)
    {
        for (auto it = moved_out.begin(); it != moved_out.end();) {
            if (it->second == path || it->second.starts_with(path + "/")) {
                drop_below(it->second);
                it = moved_out.erase(it);
            } else {
                ++it;
            }
        }
    }

    void drain()
    {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer;
        // Moves are paired by cookie within what one drain reads; a folder
        // moved out of the tree (no pair) stops being watched.
        std::unordered_map<uint32_t, std::string> moved_out;
        for (;;) {
            ssize_t got = ::read(m_inotify, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            for (ssize_t offset = 0; offset < got;) {
                auto const* event = reinterpret_cast<inotify_event const*>(buffer.data() + offset);
                handle(*event, moved_out);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        for (auto const& [cookie, path] : moved_out)
            drop_below(path);
    }

    void run()
    {
        add_tree(m_root, false);
        m_walked = true;
        std::array<pollfd, 2> fds { pollfd { m_inotify, POLLIN, 0 }, pollfd { m_stop, POLLIN, 0 } };
        for (;;) {
            int ready = ::poll(fds.data(), fds.size(), m_root_missing ? k_rearm_interval_ms : -1);
            if (ready < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN)
                return;
            if (fds[0].revents & POLLIN)
                drain();
            if (m_root_missing)
                try_rearm();
        }
    }

    std::string m_root;
    ChangeSink& m_sink;
    int m_inotify;
    int m_stop;
    int m_root_wd = -1;
    bool m_root_missing = false;
    // Only the notifier thread touches the maps once it runs.
    std::unordered_map<int, std::string> m_paths;
    std::unordered_map<std::string, int> m_wds;
    std::atomic<size_t> m_count { 0 };
    std::atomic<bool> m_walked { false };
    std::thread m_thread;
};

}

tl::expected<std::unique_ptr<TreeWatch>, std::string> InotifyWatchService::watch(std::string const& root, ChangeSink& sink)
{
    int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0)
        return tl::unexpected(fmt::format("inotify: {}", os_error_text(errno)));
    int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0) {
        int error = errno;
        ::close(inotify);
        return tl::unexpected(fmt::format("eventfd: {}", os_error_text(error)));
    }
    auto watch = std::make_unique<Watch>(root, sink, inotify, stop);
    if (auto rooted = watch->watch_root(); !rooted)
        return tl::unexpected(rooted.error());
    try {
        watch->start();
    } catch (std::system_error const& failure) {
        return tl::unexpected(fmt::format("notifier thread: {}", failure.what()));
    }
    return std::unique_ptr<TreeWatch>(std::move(watch));
}

}
