#pragma once

// The managed states, in the order setup registers them. Each lives from its
// registration to the end of the process; commands find them here.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/managed.hpp"
#include "app/ws_lock.hpp"

namespace qm::app {

class RunningWatcher;

// At most one running watcher, never removed once set.
struct WatchSlot {
    WatchSlot();
    ~WatchSlot();

    std::mutex mutex;
    std::unique_ptr<RunningWatcher> watcher;
};

// The export jobs' state, empty at registration. The export subsystem owns
// what a job holds; these are the parts that exist from the start.
struct Exports {
    std::mutex destinations_mutex;
    std::set<std::string> destinations;
    std::mutex files_mutex;
    std::set<std::string> files;
    std::atomic<uint64_t> job_counter { 0 };
    std::mutex current_job_mutex;
    std::atomic<bool> busy { false };
};

// The capture shortcut that is registered now, exactly as given.
struct HotkeyState {
    std::mutex mutex;
    std::optional<std::string> text;
};

// The login-item service: status, register, unregister.
class LoginItemBackend {
public:
    virtual ~LoginItemBackend() = default;
    [[nodiscard]] virtual bool enabled() = 0;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

struct UpdaterConfig {
    std::string endpoint;
    std::string pubkey;
};

struct UpdaterState {
    std::optional<UpdaterConfig> config;
    std::mutex pending_mutex;
    std::optional<std::string> pending_version;
    std::mutex installing_mutex;
    bool installing = false;
};

struct SupportConfig {
    std::string support_url;
    std::string family_folder;
};

struct SupportState {
    std::optional<SupportConfig> config;
    std::function<Result<void>(std::string const&)> open_url;
    std::shared_ptr<std::mutex> family_lock = std::make_shared<std::mutex>();
};

// The status-bar menu's three texts, from the front end.
struct TrayLabels {
    std::string capture;
    std::string open;
    std::string quit;
};

struct TrayState {
    std::mutex mutex;
    std::optional<TrayLabels> labels;
};

struct ManagedState {
    Managed<Ws> ws;
    Managed<WatchSlot> watch_slot;
    Managed<Exports> exports;
    Managed<HotkeyState> hotkey;
    Managed<LoginItemBackend> login_item;
    Managed<UpdaterState> updater;
    Managed<SupportState> support;
    Managed<TrayState> tray;
};

}
