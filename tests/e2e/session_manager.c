/* A stand-in desktop session manager on the test's private bus: it takes
 * the program's registration and, on SIGUSR1, asks it to end the session
 * (QueryEndSession), as logging out would. Prints "registered" once the
 * program has registered. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>

/* GDBus checks incoming calls against this XML, so an undeclared method or wrong argument types
   are refused before on_call runs. */
static const char *kManager =
    "<node><interface name='org.gnome.SessionManager'>"
    "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='IsInhibited'><arg type='u' direction='in'/><arg type='b' direction='out'/></method>"
    "</interface></node>";
static const char *kClient =
    "<node><interface name='org.gnome.SessionManager.ClientPrivate'>"
    "<method name='EndSessionResponse'><arg type='b' direction='in'/><arg type='s' direction='in'/></method>"
    "<signal name='QueryEndSession'><arg type='u'/></signal>"
    "</interface></node>";
/* Every RegisterClient call gets this same path, so all callers share one client object. */
static const char *kClientPath = "/org/gnome/SessionManager/Client1";
static GDBusConnection *bus;

/* Serves both registered objects and tells calls apart by method name alone. The last branch can
   only be EndSessionResponse, the one other declared method; its arguments are ignored, so a
   refusal prints "response" just as consent does. */
static void on_call(GDBusConnection *c, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *inv, gpointer data) {
  (void)c; (void)sender; (void)path; (void)iface; (void)params; (void)data;
  if (g_strcmp0(method, "RegisterClient") == 0) {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", kClientPath));
    printf("registered\n");
    /* Piped stdout is block-buffered, so without the flush a reader would not see the line while
       the main loop runs. */
    fflush(stdout);
  } else if (g_strcmp0(method, "IsInhibited") == 0) {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
  } else {
    printf("response\n");
    fflush(stdout);
    /* A null value sends an empty reply, which still completes the caller's pending call. */
    g_dbus_method_invocation_return_value(inv, NULL);
  }
}

/* GLib dispatches this from the main loop, not inside the signal handler, so D-Bus calls and
   allocation are allowed here. */
static gboolean on_usr1(gpointer data) {
  (void)data;
  g_dbus_connection_emit_signal(bus, NULL, kClientPath, "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                                g_variant_new("(u)", 0u), NULL);
  /* Emitting only queues the message; this blocks until it has been written out. */
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  /* Keeps the source installed, so each later SIGUSR1 can ask again. */
  return G_SOURCE_CONTINUE;
}

static void on_name(GDBusConnection *c, const gchar *name, gpointer data) {
  (void)c; (void)name; (void)data;
  printf("owned\n");
  fflush(stdout);
}

int main(void) {
  GError *error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) return 1;
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  GDBusNodeInfo *manager = g_dbus_node_info_new_for_xml(kManager, NULL);
  GDBusNodeInfo *client = g_dbus_node_info_new_for_xml(kClient, NULL);
  /* Both objects are exported before the name is requested, so a client that sees the name appear
     can call at once. */
  g_dbus_connection_register_object(bus, "/org/gnome/SessionManager", manager->interfaces[0], &vtable, NULL, NULL, NULL);
  g_dbus_connection_register_object(bus, kClientPath, client->interfaces[0], &vtable, NULL, NULL, NULL);
  g_bus_own_name_on_connection(bus, "org.gnome.SessionManager", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, NULL, NULL, NULL);
  g_unix_signal_add(SIGUSR1, on_usr1, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
