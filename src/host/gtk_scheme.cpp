// The app's own URI scheme: the asset table by exact path, and whole-file
// bytes for the page under "/__fs/", behind the permission table.
#include <libsoup/soup.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "host/files.hpp"
#include "host/gtk_internal.hpp"
#include "host/mime.hpp"

namespace host::gtk {

namespace {

// Everything the page and the engine need (its blob workers and the audio
// worklet included), nothing from elsewhere.
constexpr const char* kCsp =
    "default-src 'self'; script-src 'self' blob:; worker-src 'self' blob:; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
    "media-src 'self' blob: data:; connect-src 'self' blob: data:; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-src 'self'";

// Sends the whole body with its headers. The caller keeps its own reference to the body and must
// drop it after this returns.
void respond(WebKitURISchemeRequest* request, int status, const char* type, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Without the header fetch() reports no content type at all.
  soup_message_headers_append(headers, "Content-Type", type);
  // Set on every response made here, error texts and file bytes included, not just on HTML pages.
  soup_message_headers_append(headers, "Content-Security-Policy", kCsp);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes over the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The bytes are copied, so the text may be a temporary. An empty text gives a valid body of length
// zero.
void respond_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  GBytes* body = g_bytes_new(text.data(), text.size());
  respond(request, status, "text/plain; charset=utf-8", body);
  g_bytes_unref(body);
}

// Fails the load itself, so the page's fetch() rejects. respond_text() instead gives the page a
// status and a text it can read.
void refuse(WebKitURISchemeRequest* request, const std::string& why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Gives the decoded value, or an empty string when the URI does not parse or the key is missing.
std::string query_value(const char* uri, const char* key) {
  // The query stays encoded until it has been split at "&". So "path=%2Ftmp%2Fa%26b" gives
  // "/tmp/a&b"; decoding first would cut the value at the "&".
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (!parsed) return {};
  std::string out;
  if (const char* q = g_uri_get_query(parsed)) {
    GHashTable* params = g_uri_parse_params(q, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (params) {
      if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, key))) out = v;
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(parsed);
  return out;
}

// The request's body, or none when it is larger than a file may be.
std::optional<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> out;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // No body counts as zero bytes, which differs from the empty optional that means "too large".
  if (!body) return out;
  std::uint8_t buf[1 << 16];
  for (;;) {
    gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    // Checked before the chunk is added, so the buffer never grows past the limit. A body of
    // exactly the maximum size passes.
    if (out.size() + static_cast<size_t>(n) > files::kMaxFileSize) {
      g_object_unref(body);
      return std::nullopt;
    }
    out.insert(out.end(), buf, buf + n);
  }
  g_object_unref(body);
  return out;
}

// One file read or write, done on a worker thread: a slow disk or a huge
// file never holds up the window.
struct FileJob {
  // The job is handed from the main thread to the worker and back, never used by both at once, so
  // it needs no lock. The request may be used on the main thread only.
  WebKitURISchemeRequest* request = nullptr;
  bool read = false;
  std::string path;
  std::vector<std::uint8_t> data;  // written, or read
  std::optional<std::string> error;
};

// Runs on the worker thread and touches only the job. Failures are stored in the job, so the task
// itself returns TRUE either way.
void run_file_job(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<FileJob*>(data);
  if (job->read) {
    std::string error;
    if (auto bytes = files::read_all(job->path, error)) job->data = std::move(*bytes);
    else job->error = error;
  } else {
    job->error = files::write_atomic(job->path, job->data);
    job->data = {};
  }
  g_task_return_boolean(task, TRUE);
}

// GTask calls this back on the thread that created the task, where WebKit objects may be used. The
// job stays owned by the task and is freed with it.
void file_job_done(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<FileJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->error) {
    // A failed read answers 404 and a failed write 500, each with the error text as the body.
    respond_text(job->request, job->read ? 404 : 500, *job->error);
  } else if (job->read) {
    // The bytes move to a vector of their own, because the job may be freed before WebKit has read
    // the body. This avoids a copy; the free function deletes the vector with the last reference.
    auto* holder = new std::vector<std::uint8_t>(std::move(job->data));
    GBytes* body = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                              [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                              holder);
    respond(job->request, 200, "application/octet-stream", body);
    g_bytes_unref(body);
  } else {
    respond_text(job->request, 200, "");
  }
}

// Checks run from cheap to costly: the form of the request (400), the command's permission (403),
// the path's permission (403), and only then the body (413). No file is touched before all have
// passed.
void serve_files(WebKitURISchemeRequest* request, const std::string& path) {
  const auto& s = state();
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string target = query_value(webkit_uri_scheme_request_get_uri(request), "path");
  const bool is_read = path == "/__fs/read";
  const bool is_write = path == "/__fs/write";
  // A write must be a POST; a read is accepted with any method.
  if ((!is_read && !is_write) || (is_write && (!method || std::strcmp(method, "POST") != 0))) {
    respond_text(request, 400, "Unknown file request");
    return;
  }
  // The names have the same "plugin:" form as bridge commands, so one permission table covers both
  // ways to a file.
  const std::string command = is_read ? "plugin:fs|read_file" : "plugin:fs|write_file";
  if (!s.context->permissions.allows(s.context->window.label, command)) {
    respond_text(request, 403, command + " not allowed");
    return;
  }
  if (auto refused = s.context->permissions.check_path(command, target, s.dirs)) {
    respond_text(request, 403, *refused);
    return;
  }
  auto* job = new FileJob{request, is_read, target, {}, std::nullopt};
  if (is_write) {
    // The body is read here, on the calling thread; only the disk work goes to the worker.
    auto body = read_body(request);
    if (!body) {
      // The request has not been referenced yet, so a plain delete is enough on this path.
      delete job;
      respond_text(request, 413, std::strerror(EFBIG));
      return;
    }
    job->data = std::move(*body);
  }
  // Keeps the request alive until the worker is done; the task's destroy function drops this
  // reference together with the job.
  g_object_ref(request);
  GTask* task = g_task_new(nullptr, nullptr, file_job_done, nullptr);
  g_task_set_task_data(task, job, [](gpointer p) {
    auto* j = static_cast<FileJob*>(p);
    g_object_unref(j->request);
    delete j;
  });
  g_task_run_in_thread(task, run_file_job);
  // The running task holds its own reference, so it outlives this one.
  g_object_unref(task);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  auto& s = state();
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  // A request from another view is refused, while one that names no view is let through.
  if (from && from != s.view) {
    refuse(request, "Not served to this view");
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.rfind("/__fs/", 0) == 0) {
    serve_files(request, path);
    return;
  }
  // The lookup takes the path as it came, so "/" is found only if the table itself answers for it.
  auto bytes = AssetTable::builtin().read(path);
  if (!bytes) {
    refuse(request, "Not found: " + path);
    return;
  }
  // The cached buffer outlives the response; hold a reference for it.
  auto* keep = new std::shared_ptr<const std::vector<std::uint8_t>>(bytes);
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }, keep);
  respond(request, 200, std::string(mime_type(path)).c_str(), body);
  g_bytes_unref(body);
}

}  // namespace

// Call this before a page of this scheme is loaded, or WebKit will not know how to fetch it.
void install_scheme(WebKitWebContext* ctx) {
  webkit_web_context_register_uri_scheme(ctx, kScheme, on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  // Marked secure so that WebKit treats the pages like HTTPS ones, and CORS-enabled so that
  // cross-origin rules allow requests to this scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace host::gtk
