/*
 * Builds a table from command name to body once, in the constructor, then looks each request up in
 * it and turns the outcome into one Answer. A body reads its arguments through Args, where a bad
 * one surfaces as ArgError, and only then calls a route or a host action, with the shared State
 * where needed. The bodies capture `this` and references into routes_, so the object has to stay
 * at its address while they can run.
 */
#include "app/dispatcher.hpp"

#include <cstdlib>
#include <exception>

#include "diag/log.hpp"

namespace app {

using common::ArgError;
using common::Args;

namespace {

using nlohmann::json;

// A path may hold bytes that are not UTF-8. The replace handler writes U+FFFD for them, where the
// default strict handler would throw.
host::Answer text_or_null(const std::optional<std::string>& text) {
  if (!text) return host::Answer::null();
  return host::Answer::value(json(*text).dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

Dispatcher::Dispatcher(State& state, HostActions actions, Routes routes)
    : state_(state), actions_(std::move(actions)), routes_(std::move(routes)) {
  auto& g = routes_.guitar;
  auto& m = routes_.midi;
  // The page's channel handle, in the host's wire form.
  auto channel = [](const Args& a, const char* key, const std::shared_ptr<host::Outlet>& outlet) {
    // The check also delivers the result: the lambda stores the id while it validates, so the
    // handle is parsed once. A rejected value never gets as far as the Channel below.
    std::uint64_t id = 0;
    a.checked(key, [&id](const json& v) -> std::optional<std::string> {
      const auto found = host::channel_id(v);
      if (!found) return common::invalid_type(v, "a channel");
      id = *found;
      return std::nullopt;
    });
    return host::Channel{outlet, id};
  };

  commands_["quit_app"] = [this](const Args&, auto&) {
    // The flag has to be set before the exit starts, because RunEvents::exit_requested reads it
    // and would otherwise veto an exit request raised on the way out.
    state_.allow_exit.exchange(true, std::memory_order_seq_cst);
    if (actions_.exit) {
      actions_.exit(0);
    } else {
      std::exit(0);  // no loop to hand the exit to
    }
    return host::Answer::null();
  };
  commands_["startup_file"] = [this](const Args&, auto&) { return text_or_null(state_.startup_file.take()); };
  commands_["print_page"] = [this](const Args&, auto&) {
    if (!actions_.print_page) return host::Answer::error("runtime error: printing is not available");
    if (auto fault = actions_.print_page()) return host::Answer::error("runtime error: " + *fault);
    return host::Answer::null();
  };
  commands_["diag_log"] = [](const Args& a, auto&) {
    diag::diag_log(a.strings("lines"));
    return host::Answer::null();
  };
  commands_["diag_dir"] = [](const Args&, auto&) { return text_or_null(diag::diag_dir()); };

  commands_["input_start"] = [this, &g, channel](const Args& a, const auto& outlet) {
    // Each argument is read into a local of its own because C++ leaves the evaluation order of
    // call arguments open. With several bad arguments, the one reported is then the first in this
    // sequence.
    auto device = a.optional_string("device");
    auto ch = a.u16("channel");
    auto low_latency = a.optional_boolean("lowLatency");
    const json& settings = a.checked("settings", g.read_settings);
    auto on_event = channel(a, "onEvent", outlet);
    return g.input_start(state_.guitar, std::move(device), ch, low_latency, settings, std::move(on_event));
  };
  commands_["input_stop"] = [this, &g](const Args&, auto&) { return g.input_stop(state_.guitar); };
  commands_["input_settings"] = [this, &g](const Args& a, auto&) {
    return g.input_settings(state_.guitar, a.checked("settings", g.read_settings));
  };
  commands_["audio_inputs"] = [&g](const Args&, auto&) { return g.audio_inputs(); };
  commands_["input_start_file"] = [this, &g, channel](const Args& a, const auto& outlet) {
    auto path = a.string("path");
    auto ch = a.u16("channel");
    const json& settings = a.checked("settings", g.read_settings);
    auto on_event = channel(a, "onEvent", outlet);
    // `at` can be read inside the call: the other arguments are already locals, so it is still the
    // last one read.
    return g.input_start_file(state_.guitar, std::move(path), ch, settings, std::move(on_event), a.optional_number("at"));
  };
  commands_["monitor_set"] = [&g](const Args& a, auto&) {
    auto enabled = a.boolean("enabled");
    auto output = a.optional_string("output");
    auto volume_db = a.f32("volumeDb");
    const json& tone = a.checked("tone", g.read_tone);
    return g.monitor_set(enabled, std::move(output), volume_db, tone);
  };
  commands_["audio_outputs"] = [&g](const Args&, auto&) { return g.audio_outputs(); };
  commands_["monitor_latency"] = [&g](const Args&, auto&) { return g.monitor_latency(); };

  commands_["midi_send"] = [this, &m](const Args& a, auto&) {
    auto events = a.timed_midi("events");
    auto at = a.optional_number("at");
    return m.midi_send(state_.midi, std::move(events), at, a.optional_number("from"));
  };
  commands_["midi_panic"] = [this, &m](const Args&, auto&) { return m.midi_panic(state_.midi); };
  commands_["midi_select"] = [this, &m](const Args& a, auto&) { return m.midi_select(state_.midi, a.string("name")); };
  commands_["midi_outputs"] = [&m](const Args&, auto&) { return m.midi_outputs(); };
}

host::Answer Dispatcher::serve(const std::string& name, const json& args, const std::shared_ptr<host::Outlet>& outlet) {
  auto it = commands_.find(name);
  if (it == commands_.end()) return host::Answer::error("Command " + name + " not found");
  try {
    // Lookup is over and the arguments are read inside the try. A bad argument found halfway ends
    // the body before its route is called, so nothing has been started that would need undoing.
    return it->second(Args(name, args), outlet);
  } catch (const ArgError& e) {
    return host::Answer::error(common::invalid_args_text(e.key, name, e.reason));
  } catch (const std::exception& e) {
    // A body that throws still answers the page, with its own text.
    return host::Answer::error(e.what());
  }
}

host::CommandHandler Dispatcher::handler() {
  return [this](const std::string& name, const json& args, std::shared_ptr<host::Outlet> outlet, host::Reply reply) {
    // The reply is given before the handler returns, so a slow body holds up the calling thread
    // for its whole length.
    reply(serve(name, args, outlet));
  };
}

}  // namespace app
