// Printing the page through WebKit's print operation and GTK's print dialog.
#include <cstdlib>

#include "host/gtk_internal.hpp"

namespace host {
namespace gtk {
namespace {

// WebKit may signal both "failed" and "finished"; the caller hears once.
struct PrintJob {
  // Called with an error text on failure, and with no value when printing finished or the user
  // cancelled.
  std::function<void(std::optional<std::string>)> done;
  bool reported = false;
  // The first report wins: after "failed", the "finished" that may follow does not turn the error
  // into a success.
  void report(std::optional<std::string> error) {
    if (reported) return;
    reported = true;
    done(std::move(error));
  }
};

}  // namespace
}  // namespace gtk

void print_page(std::function<void(std::optional<std::string>)> done) {
  auto& s = gtk::state();
  if (!s.view) {
    done(std::string("The window is gone"));
    return;
  }
  WebKitPrintOperation* op = webkit_print_operation_new(s.view);
  auto* job = new gtk::PrintJob{std::move(done)};
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer d) {
                     static_cast<gtk::PrintJob*>(d)->report(std::string(e ? e->message : "Printing failed"));
                   }),
                   job);
  // The job belongs to this handler's closure: it is deleted when the operation goes away and the
  // handler with it. The "failed" handler only borrows the same pointer, so it must not free it.
  g_signal_connect_data(
      op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer d) {
        static_cast<gtk::PrintJob*>(d)->report(std::nullopt);
        g_object_unref(o);
      }),
      job, [](gpointer d, GClosure*) { delete static_cast<gtk::PrintJob*>(d); }, G_CONNECT_DEFAULT);
  // Test-only: print straight to a PDF file instead of asking.
  if (const char* file = std::getenv("QUORVALIN_TEST_PRINT_TO"); file && *file) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gchar* uri = g_filename_to_uri(file, nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    g_free(uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    // Returns before the output is done; the "finished" handler reports and drops the operation.
    webkit_print_operation_print(op);
    return;
  }
  // On cancel nothing is printed, so the operation is released here instead of in "finished". The
  // report must come first, since the unref can delete the job.
  if (webkit_print_operation_run_dialog(op, s.window) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    job->report(std::nullopt);
    g_object_unref(op);
  }
}

}  // namespace host
