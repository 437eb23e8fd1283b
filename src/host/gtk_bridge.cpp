// The command bridge: the page's host object, command requests with replies,
// and the ordered delivery of events and channel messages.
#include <nlohmann/json.hpp>

#include "host/gtk_internal.hpp"

namespace host {

namespace gtk {

namespace {

// Injected into the top frame before any page script. Replies arrive as JSON
// texts; errors as Error objects whose message is the host's plain text.
constexpr const char* kHostScript = R"JS((() => {
  if (window.top !== window || window.__QUORVALIN__) return;
  const post = window.webkit.messageHandlers.quorvalin;
  const channels = new Map();
  const listeners = new Map();
  let nextChannel = 1;
  const plain = (e) => { throw (e && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e); };
  const host = {
    invoke(cmd, args) {
      let text;
      try { text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }); }
      catch (e) { return Promise.reject(String(e && e.message || e)); }
      return post.postMessage(text).then((r) => (r === undefined || r === null ? null : JSON.parse(r)), plain);
    },
    channel(handler) {
      const id = nextChannel++;
      channels.set(id, handler);
      return Object.freeze({ __channel: id, toJSON() { return { __channel: id }; }, close() { channels.delete(id); } });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = { handler };
      set.add(entry);
      return () => set.delete(entry);
    },
    // Handlers run on a fresh task, outside the host's script evaluation: a
    // command sent from inside that evaluation takes the web process down.
    __deliver(batch) { setTimeout(() => host.__run(batch), 0); },
    __run(batch) {
      for (const [id, msg] of batch) {
        if (id === 0) {
          const set = listeners.get(msg.event);
          if (set) for (const { handler } of [...set]) { try { handler(msg.payload); } catch (e) { console.error(e); } }
        } else {
          const h = channels.get(id);
          if (h) { try { h(msg); } catch (e) { console.error(e); } }
        }
      }
    },
    __hasListener(event) {
      const set = listeners.get(event);
      return !!set && set.size > 0;
    },
  };
  Object.defineProperty(window, '__QUORVALIN__', { value: Object.freeze(host), writable: false, configurable: false });
})();)JS";

// The answer is made in the context of the message it answers: a context of
// its own per answer, dropped at once, crashed the script engine under load.
void answer(WebKitScriptMessageReply* reply, JSCContext* js, const Answer& a) {
  // A success carries JSON text, which the page's invoke() parses; a failure carries plain text,
  // which rejects the page's promise with that same string.
  if (a.ok) {
    JSCValue* v = jsc_value_new_string(js, a.text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(reply, a.text.c_str());
  }
  // These two calls release the references on_message took, so this must run once per message: a
  // second run would use a reply and a context already let go.
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
}

// Every path returns TRUE, which tells WebKit the reply is handled here, even when the answer
// comes after this handler has returned.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // A command may answer later than this call, so the reply and its context each need a reference
  // of their own until answer() drops them.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  Reply done([reply, js](Answer a) { answer(reply, js, a); });
  // The page's invoke() posts one JSON string, so any other type of value did not come through it.
  if (!jsc_value_is_string(value)) {
    done(Answer::error("Malformed command request"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  // With exceptions turned off, bad JSON gives a discarded value, which the next check catches,
  // instead of throwing through WebKit's C code.
  nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  // The order matters: the key is looked up only once the value is known to be an object, and its
  // type is read only once it exists.
  if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    done(Answer::error("Malformed command request"));
    return TRUE;
  }
  const std::string name = request["cmd"].get<std::string>();
  // Only a missing key gives the empty object; an explicit null stays null and reaches the command
  // as such.
  nlohmann::json args = request.value("args", nlohmann::json::object());
  // Searching from position 0 makes this a prefix test: "plugin:fs|read_file" goes to the built-in
  // services, "my_plugin:x" to the app's own callback.
  if (name.rfind("plugin:", 0) == 0) {
    dispatch_builtin(name, args, std::move(done));
    return TRUE;
  }
  auto& s = state();
  if (!s.callbacks.command) {
    done(Answer::error("Command " + name + " not found"));
    return TRUE;
  }
  // The reply moves into the command here, so nothing after this line may use it.
  s.callbacks.command(name, args, s.outlet, std::move(done));
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* ucm) {
  // Both null lists mean no URL filter: the script goes into whatever page the top frame loads.
  // The manager keeps its own reference, hence the unref below.
  WebKitUserScript* script =
      webkit_user_script_new(kHostScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message can arrive unheard. The detail after
  // "::", the name registered below and the name under messageHandlers in the script must stay the
  // same.
  g_signal_connect(ucm, "script-message-with-reply-received::quorvalin", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorvalin", nullptr);
}

}  // namespace gtk
}  // namespace host
