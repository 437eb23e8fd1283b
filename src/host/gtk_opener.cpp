// The opener: a URL or a file handed to the desktop's default application.
#include <gio/gio.h>

#include "host/gtk_services.hpp"
#include "host/permissions.hpp"

namespace host::gtk {

void open_uri(const std::string& uri, Reply reply) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string msg = error ? error->message : "Cannot open " + uri;
    g_clear_error(&error);
    reply(Answer::error(msg));
    return;
  }
  reply(Answer::null());
}

void open_path(const std::string& path, Reply reply) {
  gchar* uri = g_filename_to_uri(canonical_target(path).c_str(), nullptr, nullptr);
  if (!uri) return reply(Answer::error("Invalid path"));
  std::string u = uri;
  g_free(uri);
  open_uri(u, std::move(reply));
}

}  // namespace host::gtk
