// The command bridge: the page's host object, command requests with replies,
// and the ordered delivery of events and channel messages.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "host/gtk_internal.hpp"
#include "host/request.hpp"

namespace host {

namespace gtk {

namespace {

// Injected into the top frame before any page script. Replies arrive as JSON
// texts; errors as Error objects whose message is the host's plain text.
constexpr const char* kHostScript = R"JS((() => {
  if (window.top !== window || window.__QUORVALIN__) return;
  // The handler is visible in every frame; the host answers only messages
  // that carry this key, which only this script knows. Taken before any page
  // script runs, so that nothing the page swaps in later can see it.
  const KEY = '@KEY@';
  const handler = window.webkit.messageHandlers.quorvalin;
  const send = handler.postMessage.bind(handler);
  const stringify = JSON.stringify, parse = JSON.parse;
  const channels = new Map();
  const listeners = new Map();
  let nextChannel = 1;
  const plain = (e) => { throw (e && typeof e === 'object' && 'message' in e) ? String(e.message) : String(e); };
  const host = {
    invoke(cmd, args) {
      let text;
      // The arguments are written on their own: a toJSON of theirs must not
      // see the key beside them.
      try {
        const a = stringify(args === undefined ? {} : args);
        text = '{"cmd":' + stringify(String(cmd)) + (a === undefined ? '' : ',"args":' + a) + ',"key":"' + KEY + '"}';
      } catch (e) { return Promise.reject(String(e && e.message || e)); }
      return send(text).then((r) => (r === undefined || r === null ? null : parse(r)), plain);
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

// The reply's value lives in the context the message arrived in: a context
// of our own per reply means a whole engine made and torn down each time,
// which crashed the process under load.
void answer(WebKitScriptMessageReply* reply, JSCContext* js, const Answer& a) {
  if (a.ok) {
    JSCValue* v = jsc_value_new_string(js, a.text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  } else {
    webkit_script_message_reply_return_error_message(reply, a.text.c_str());
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
}

std::string& bridge_key() {
  static std::string key;
  return key;
}

void refused(const char* why) {
  auto& s = state();
  if (s.callbacks.log) s.callbacks.log(why);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  std::optional<Request> request;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    request = parse_request(text);
    g_free(text);
  }
  if (request && request->key != bridge_key()) {
    // Another frame posted to the handler directly: it gets no answer.
    refused("Refused a command request from outside the top frame");
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  Reply done([reply, js](Answer a) { answer(reply, js, a); });
  if (!request) {
    done(Answer::error("Malformed command request"));
    return TRUE;
  }
  const std::string& name = request->cmd;
  if (name.rfind("plugin:", 0) == 0) {
    dispatch_builtin(name, request->args, std::move(done));
    return TRUE;
  }
  auto& s = state();
  if (!s.callbacks.command) {
    done(Answer::error("Command " + name + " not found"));
    return TRUE;
  }
  s.callbacks.command(name, request->args, s.outlet, std::move(done));
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* ucm) {
  // A fresh key per launch, from the kernel's random source.
  unsigned char bytes[16] = {};
  for (size_t got = 0; got < sizeof bytes;) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) g_error("no random source for the bridge key");
  }
  std::string key;
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  bridge_key() = key;
  std::string source = kHostScript;
  source.replace(source.find("@KEY@"), 5, key);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  g_signal_connect(ucm, "script-message-with-reply-received::quorvalin", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorvalin", nullptr);
}

}  // namespace gtk
}  // namespace host
