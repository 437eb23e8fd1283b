/* A window at the right of the screen whose button drags the file URIs given
   on the command line, so a test can drop real files on the program. */
#include <gtk/gtk.h>

static char** uris;

static void on_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time, gpointer p) {
  gtk_selection_data_set_uris(data, uris);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  uris = g_new0(char*, argc);
  for (int i = 1; i < argc; ++i) uris[i - 1] = g_filename_to_uri(argv[i], NULL, NULL);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(win), 160, 120);
  gtk_window_move(GTK_WINDOW(win), 1420, 100);
  GtkWidget* button = gtk_button_new_with_label("drag me");
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(on_get), NULL);
  gtk_container_add(GTK_CONTAINER(win), button);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
