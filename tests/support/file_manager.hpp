/*
 * Registers an object with the single ShowItems method on the session bus, asks for the well-known
 * name and waits with run_until until the name-acquired callback sets m_owned. Each ShowItems call
 * reaches on_call with `this` as user data, and the URIs are appended to m_shown. Without a
 * session bus the constructor stops early: nothing is registered and owned() stays false. The
 * destructor releases the name, then the object, then the bus and the node info, skipping handles
 * that were never obtained.
 */
#pragma once

// A stand-in for the desktop's file manager on the session bus: it owns
// org.freedesktop.FileManager1 and records the URIs ShowItems is given.

#include <string>
#include <vector>

#include <gio/gio.h>

#include "support/web_view.hpp"

namespace qm::test {

class FileManagerStandIn {
public:
    // Owns the name once the loop has turned; `owned()` says whether it did.
    FileManagerStandIn()
    {
        // Static so the table outlives the registration; only the method-call handler is set.
        static GDBusInterfaceVTable const table { on_call, nullptr, nullptr, {} };
        m_node = g_dbus_node_info_new_for_xml(R"(<node><interface name="org.freedesktop.FileManager1">
            <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
            </interface></node>)", nullptr);
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Without a bus the handles stay zero, and the destructor skips them.
        if (!m_bus)
            return;
        m_object = g_dbus_connection_register_object(m_bus, "/org/freedesktop/FileManager1", m_node->interfaces[0], &table, this,
            nullptr, nullptr);
        m_owner = g_bus_own_name_on_connection(m_bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, char const*, gpointer data) { static_cast<FileManagerStandIn*>(data)->m_owned = true; }, nullptr,
            this, nullptr);
        run_until([this] { return m_owned; });
    }
    ~FileManagerStandIn()
    {
        if (m_owner)
            g_bus_unown_name(m_owner);
        if (m_object)
            g_dbus_connection_unregister_object(m_bus, m_object);
        if (m_bus)
            g_object_unref(m_bus);
        // Released even without a bus, since it was parsed before the bus was fetched.
        g_dbus_node_info_unref(m_node);
    }
    FileManagerStandIn(FileManagerStandIn const&) = delete;
    FileManagerStandIn& operator=(FileManagerStandIn const&) = delete;

    [[nodiscard]] bool owned() const { return m_owned; }
    [[nodiscard]] std::vector<std::string> const& shown() const { return m_shown; }

private:
    static void on_call(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FileManagerStandIn*>(data);
        if (g_strcmp0(method, "ShowItems") == 0) {
            GVariantIter* uris = nullptr;
            char const* startup = nullptr;
            // "as" yields an iterator that has to be freed; "&s" borrows the strings, so each URI
            // is copied into m_shown before the iterator is freed.
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            char const* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri))
                self->m_shown.push_back(uri);
            g_variant_iter_free(uris);
        }
        // Every method call, including an unknown name, gets an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusNodeInfo* m_node = nullptr;
    GDBusConnection* m_bus = nullptr;
    guint m_object = 0;
    guint m_owner = 0;
    bool m_owned = false;
    std::vector<std::string> m_shown;
};

}
