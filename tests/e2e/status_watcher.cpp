// A stand-in for a desktop panel's StatusNotifierWatcher: owns
// org.kde.StatusNotifierWatcher on the session bus and prints one line per
// item that registers, "item SENDER SERVICE-OR-PATH", then keeps running until
// it is ended. Used by tests/e2e/status_menu.sh.

#include <cstdio>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace {

// Introspection data for the watcher. Only item registration and the properties are answered; no
// signal other than item registration is ever emitted.
constexpr char const* k_interface = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Every registered item in arrival order, as RegisteredStatusNotifierItems reports them. Entries
// are never removed, and repeats are kept.
std::vector<std::string> items;

void on_call(GDBusConnection* connection, char const* sender, char const* path, char const* interface, char const* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        char const* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // An item given as an object path is keyed by sender plus path, so ":1.42" with
        // "/StatusNotifierItem" gives ":1.42/StatusNotifierItem". A bus name gives the sender
        // alone, while the printed line keeps the service as passed.
        std::string item = std::string(sender) + (service && service[0] == '/' ? std::string(service) : std::string());
        items.push_back(item);
        std::printf("item %s %s\n", sender, service ? service : "");
        std::fflush(stdout);
        g_dbus_connection_emit_signal(connection, nullptr, path, interface, "StatusNotifierItemRegistered",
            g_variant_new("(s)", item.c_str()), nullptr);
    }
    // Every method, host registration included, gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, char const*, char const*, char const*, char const* property, GError**, gpointer)
{
    if (g_strcmp0(property, "RegisteredStatusNotifierItems") == 0) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (auto const& item : items)
            g_variant_builder_add(&list, "s", item.c_str());
        return g_variant_builder_end(&list);
    }
    // Reports a host as present even though none registers.
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    // ProtocolVersion and any other property read as 0.
    return g_variant_new_int32(0);
}

struct Watcher {
    GDBusNodeInfo* info;
    GMainLoop* loop;
};

void on_bus(GDBusConnection* connection, char const*, gpointer data)
{
    // There is no set_property handler, so the properties can only be read.
    static GDBusInterfaceVTable const table { on_call, on_get, nullptr, {} };
    auto* watcher = static_cast<Watcher*>(data);
    // Registering on bus acquisition puts the object in place before the name is owned, so items
    // that find the name can call it.
    g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", watcher->info->interfaces[0], &table, nullptr, nullptr, nullptr);
}

void on_name(GDBusConnection*, char const* name, gpointer)
{
    // The "owner" line marks the moment the name is held.
    std::printf("owner %s\n", name);
    std::fflush(stdout);
}

void on_lost(GDBusConnection*, char const* name, gpointer data)
{
    std::fprintf(stderr, "status_watcher: %s is not ours\n", name);
    // Losing the name, or failing to get it, ends the main loop.
    g_main_loop_quit(static_cast<Watcher*>(data)->loop);
}

}

int main()
{
    // The parsed interface and the loop reach the callbacks through watcher, which lives for the
    // whole of main.
    Watcher watcher { g_dbus_node_info_new_for_xml(k_interface, nullptr), g_main_loop_new(nullptr, FALSE) };
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name, on_lost, &watcher, nullptr);
    g_main_loop_run(watcher.loop);
    // The loop only stops when the name is lost, so reaching here always exits with failure.
    return 1;
}
