/*
 * Manages the login item as an XDG autostart desktop entry. autostart_places derives the user
 * entry path and the system entry paths from the environment values. autostart_status reads
 * whichever entry applies. AutostartLoginItem enables the item by writing a user entry that runs
 * the recorded program. It disables the item by deleting that entry or, when a system entry of the
 * same name exists, by replacing it with a hidden override. Entries are written through
 * atomic_write.
 */
#include "app/platform/linux/autostart.hpp"

#include <cerrno>
#include <unistd.h>

#include <glib.h>

#include "errors.hpp"
#include "file_writes.hpp"

namespace qm::app {

namespace {

constexpr char const* k_group = "Desktop Entry";

// Only non-empty paths starting with '/' count, so "" or "config" is treated like unset.
bool is_absolute(std::optional<std::string> const& path)
{
    return path && !path->empty() && path->front() == '/';
}

std::string join_entry(std::string const& config_folder)
{
    return config_folder + "/autostart/" + std::string(k_autostart_name);
}

bool exists(std::string const& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// Absent keys and values that are not booleans count as unset.
std::optional<bool> boolean_of(GKeyFile* file, char const* key)
{
    GError* error = nullptr;
    gboolean value = g_key_file_get_boolean(file, k_group, key, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return value != FALSE;
}

// Any of these gives 0: an unloadable file, a missing or other Type, Hidden=true, or
// X-GNOME-Autostart-enabled=false. Absent flags do not disable the entry.
int status_of_entry(std::string const& path)
{
    g_autoptr(GKeyFile) file = g_key_file_new();
    if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr))
        return 0;
    g_autofree gchar* type = g_key_file_get_string(file, k_group, "Type", nullptr);
    if (!type || std::string_view(type) != "Application")
        return 0;
    if (boolean_of(file, "Hidden") == true || boolean_of(file, "X-GNOME-Autostart-enabled") == false)
        return 0;
    return 1;
}

Result<void> write_entry(std::string const& path, GKeyFile* file)
{
    gsize length = 0;
    g_autofree gchar* data = g_key_file_to_data(file, &length, nullptr);
    if (auto written = atomic_write(path, std::string_view(data, length)); !written)
        return fail(io_error_message(std::move(written).error().message));
    return {};
}

CommandError no_folder()
{
    return io_error_message("no folder for the login item: neither XDG_CONFIG_HOME nor HOME is set");
}

}

AutostartPlaces autostart_places(std::optional<std::string> const& xdg_config_home, std::optional<std::string> const& home,
    std::optional<std::string> const& xdg_config_dirs)
{
    AutostartPlaces places;
    if (is_absolute(xdg_config_home))
        places.user_entry = join_entry(*xdg_config_home);
    else if (is_absolute(home))
        places.user_entry = join_entry(*home + "/.config");
    // Relative entries are not XDG folders; an empty or unset list means the default.
    std::string_view list = xdg_config_dirs ? std::string_view(*xdg_config_dirs) : std::string_view();
    // Example: "/a::rel:/b/" yields /a/autostart/… and /b//autostart/…; the empty segment and
    // "rel" are skipped.
    while (!list.empty()) {
        auto colon = list.find(':');
        auto folder = list.substr(0, colon);
        if (!folder.empty() && folder.front() == '/')
            places.system_entries.push_back(join_entry(std::string(folder)));
        // With no colon left, the last segment has just been taken and the loop ends.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    // Also the fallback when every listed folder was relative.
    if (places.system_entries.empty())
        places.system_entries.push_back(join_entry("/etc/xdg"));
    return places;
}

// Example: my "app" becomes "my \"app\"", and 50% becomes "50%%".
std::string quote_exec_argument(std::string_view argument)
{
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out.push_back('\\');
        else if (c == '%')
            out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// An existing user entry decides alone, even when it is disabled. Otherwise the first existing
// system entry decides. When none exists the result is 0.
int autostart_status(AutostartPlaces const& places)
{
    if (places.user_entry && exists(*places.user_entry))
        return status_of_entry(*places.user_entry);
    for (auto const& entry : places.system_entries) {
        if (exists(entry))
            return status_of_entry(entry);
    }
    return 0;
}

AutostartLoginItem::AutostartLoginItem(AutostartPlaces places, std::string program)
    : m_places(std::move(places))
    , m_program(std::move(program))
{
}

// Overwrites any existing user entry, including a hidden override written by disable. Exec holds
// only the quoted program path, with no arguments.
Result<void> AutostartLoginItem::enable()
{
    if (!m_places.user_entry)
        return fail(no_folder());
    g_autoptr(GKeyFile) file = g_key_file_new();
    g_key_file_set_string(file, k_group, "Type", "Application");
    g_key_file_set_string(file, k_group, "Name", "Quillmere");
    g_key_file_set_string(file, k_group, "Exec", quote_exec_argument(m_program).c_str());
    g_key_file_set_boolean(file, k_group, "Terminal", FALSE);
    g_key_file_set_boolean(file, k_group, "X-GNOME-Autostart-enabled", TRUE);
    return write_entry(*m_places.user_entry, file);
}

Result<void> AutostartLoginItem::disable()
{
    if (!m_places.user_entry)
        return fail(no_folder());
    // Only the first existing system entry matters. The user entry is replaced by the hidden
    // override instead of being deleted.
    for (auto const& entry : m_places.system_entries) {
        if (!exists(entry))
            continue;
        // The system's entry would start the program anyway: a user entry
        // of the same name that is hidden overrides it.
        g_autoptr(GKeyFile) file = g_key_file_new();
        g_key_file_set_string(file, k_group, "Type", "Application");
        g_key_file_set_string(file, k_group, "Name", "Quillmere");
        g_key_file_set_boolean(file, k_group, "Hidden", TRUE);
        return write_entry(*m_places.user_entry, file);
    }
    // With no system entry, the user entry is removed; a file that is already missing counts as
    // success.
    if (::unlink(m_places.user_entry->c_str()) != 0 && errno != ENOENT)
        return fail(qm::io_error(errno));
    return {};
}

}
