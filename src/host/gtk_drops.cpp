// Files dropped on the window: their local paths go to the page as one
// "file-drop" event per drop.
#include "host/gtk_internal.hpp"

namespace host::gtk {
namespace {

using nlohmann::json;

// WebKit asks for a drag's data once, while it hovers, and not again at the
// drop: keep the paths of the current drag and send them only on a drop.
struct DragState {
  GdkDragContext* context = nullptr;
  json paths = json::array();
  bool have_data = false;
  bool dropped = false;
};

DragState& drag_state() {
  static DragState d;
  return d;
}

void send_drop() {
  auto& d = drag_state();
  auto& s = state();
  if (!d.paths.empty() && s.outlet) s.outlet->emit("file-drop", json{{"paths", d.paths}}.dump());
  d = DragState{};
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer) {
  auto& d = drag_state();
  if (d.context != context) d = DragState{context};
  return FALSE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer) {
  auto& d = drag_state();
  if (d.context != context) d = DragState{context};
  d.dropped = true;
  if (d.have_data) send_drop();
  return FALSE;
}

void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer) {
  auto& d = drag_state();
  if (d.context != context) d = DragState{context};
  d.paths = json::array();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      if (gchar* p = g_filename_from_uri(*u, nullptr, nullptr)) {
        d.paths.push_back(p);
        g_free(p);
      }
    }
    g_strfreev(uris);
  }
  d.have_data = true;
  if (d.dropped) send_drop();
}

}  // namespace

void install_drops(WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
}

}  // namespace host::gtk
