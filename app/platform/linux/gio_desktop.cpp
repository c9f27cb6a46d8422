/*
 * Reveals files and opens URIs through GIO and the session bus. reveal turns the path into a file
 * URI, then asks the bus whether anyone owns org.freedesktop.FileManager1 and, if so, calls its
 * ShowItems with that one URI. With no bus or no owner it opens the parent folder's URI through
 * the LinkOpener it was given. is_valid screens a URL byte by byte before GLib's UTF-8 and URI
 * checks, and open hands the URI to the desktop's default application.
 */
#include "app/platform/linux/gio_desktop.hpp"

#include <gio/gio.h>

#include <fmt/format.h>

namespace qm::app::gtk {

namespace {

constexpr char const* k_file_manager = "org.freedesktop.FileManager1";
constexpr int k_show_items_timeout_ms = 5000;

// Takes ownership of `error` and frees it, so callers must not touch it afterwards; a null error
// or message yields `fallback`.
std::string message_of(GError* error, std::string_view fallback)
{
    std::string text = error && error->message ? error->message : std::string(fallback);
    g_clear_error(&error);
    return text;
}

bool name_has_owner(GDBusConnection* bus, char const* name)
{
    // A failed, refused or timed-out call leaves `reply` null, so the answer is false and reveal
    // falls back to opening the folder.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, k_show_items_timeout_ms, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned != FALSE;
}

tl::expected<std::string, std::string> file_uri(std::string const& path)
{
    GError* error = nullptr;
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri)
        return tl::unexpected(message_of(error, "no file URI for the path"));
    return std::string(uri);
}

}

tl::expected<void, std::string> GioRevealer::reveal(std::string const& resolved_path)
{
    auto uri = file_uri(resolved_path);
    if (!uri)
        return tl::unexpected(uri.error());
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus && name_has_owner(bus, k_file_manager)) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&items, "s", uri->c_str());
        GError* error = nullptr;
        // The (ass) arguments are the list holding the one file URI and an empty string.
        GVariant* reply = g_dbus_connection_call_sync(bus, k_file_manager, "/org/freedesktop/FileManager1", k_file_manager, "ShowItems",
            g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, k_show_items_timeout_ms, nullptr, &error);
        if (!reply)
            return tl::unexpected(fmt::format("ShowItems: {}", message_of(error, "no answer")));
        g_variant_unref(reply);
        return {};
    }
    // Example: "/home/a/notes.md" gives "/home/a"; "/notes.md" (slash at 0) and a path with no
    // slash both give "/".
    auto slash = resolved_path.rfind('/');
    auto folder = file_uri(slash == 0 || slash == std::string::npos ? "/" : resolved_path.substr(0, slash));
    if (!folder)
        return tl::unexpected(folder.error());
    return m_links.open(*folder);
}

bool GioLinkOpener::is_valid(std::string const& url)
{
    // The ASCII a URI may hold (RFC 3986) besides letters and digits; bytes
    // above ASCII pass, as the desktop's browsers take them, when they are
    // UTF-8.
    static constexpr std::string_view k_marks = "-._~:/?#[]@!$&'()*+,;=%";
    // Bytes of 0x80 and above pass here and must still form valid UTF-8 below; a space (0x20) or a
    // control byte rejects the URL at once.
    for (unsigned char c : url) {
        bool allowed = c >= 0x80 || g_ascii_isalnum(c) || k_marks.find(static_cast<char>(c)) != std::string_view::npos;
        if (!allowed)
            return false;
    }
    return g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)
        && g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr);
}

tl::expected<void, std::string> GioLinkOpener::open(std::string const& url)
{
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return tl::unexpected(std::string(error ? error->message : "no application opens it"));
    return {};
}

}
