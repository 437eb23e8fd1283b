// Loaded into the web process: gives the page `__quorvalinReleaseMemory()`,
// which collects the page's script heaps and hands the allocators' free pages
// back to the system once the page is idle. After an open the garbage of the
// reading and the layout (tens of MB) otherwise stays until the script
// engine's own timers collect and the allocator's scavenger catches up,
// seconds to a minute later. The collector and the allocator's release are
// looked up at run time: a WebKit without them leaves the call a no-op.
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

namespace {

using Collect = void (*)(JSContextRef);
using Release = void (*)();

Collect collect_fn = nullptr;
Release release_fn = nullptr;
JSGlobalContextRef page_context = nullptr;
guint pending = 0;

gboolean release_now(gpointer) {
  pending = 0;
  if (collect_fn && page_context) collect_fn(page_context);
  if (release_fn) release_fn();
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

// runs from the page's script: the collection waits until that script has returned
void release_soon() {
  if (pending == 0) pending = g_idle_add_full(G_PRIORITY_LOW, release_now, nullptr, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  // the collector takes the C context; the GObject wrapper has no way to it
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  page_context = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSCValue* fn = jsc_value_new_function(context, "__quorvalinReleaseMemory", G_CALLBACK(release_soon), nullptr,
                                        nullptr, G_TYPE_NONE, 0);
  jsc_context_set_value(context, "__quorvalinReleaseMemory", fn);
  g_object_unref(fn);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  collect_fn = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  // WTF::releaseFastMallocFreeMemory()
  release_fn = reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
