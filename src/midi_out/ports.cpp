#include "midi_out/ports.hpp"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "diag/log.hpp"
#include "midi_out/jack_port.hpp"

namespace midi_out {

// Once set, RtMidi reports errors here instead of throwing or printing;
// the flag tells the caller that the last operation failed.
struct ErrorTrap {
  bool failed = false;
  static void on_error(RtMidiError::Type type, const std::string&, void* self) {
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING) static_cast<ErrorTrap*>(self)->failed = true;
  }
};

namespace {

// libjack's complaints are kept instead of printed to the terminal: the
// last one goes to the log when a client cannot be opened.
std::mutex complaint_mutex;
std::string last_complaint;
// libjack calls this on its own threads too, and ends those with an
// asynchronous cancel: one that struck while the lock was held would leave it
// held, and the next client's open would wait on it for ever.
void keep_complaint(const char* text) {
  int was = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &was);
  {
    std::lock_guard lock(complaint_mutex);
    last_complaint = text ? text : "";
  }
  pthread_setcancelstate(was, &was);
}
void quiet(const char*) {}

}  // namespace

jack_client_t* open_jack_client(const char* name) {
  jack_set_error_function(keep_complaint);
  jack_set_info_function(quiet);
  jack_status_t status{};
  if (jack_client_t* client = jack_client_open(name, JackNoStartServer, &status)) return client;
  if (!(status & JackServerFailed)) {
    std::lock_guard lock(complaint_mutex);
    diag::log("midi", std::string("JACK refused the client ") + name + " (status " + std::to_string(status) +
                          (last_complaint.empty() ? ")" : "): " + last_complaint));
  }
  return nullptr;
}

namespace {

// The APIs to use, in the order they are listed and searched.
std::vector<RtMidi::Api> apis() {
  std::vector<RtMidi::Api> out;
  if (access("/dev/snd/seq", R_OK | W_OK) == 0) out.push_back(RtMidi::LINUX_ALSA);
  if (jack_running()) out.push_back(RtMidi::UNIX_JACK);
  return out;
}

struct Client {
  std::unique_ptr<RtMidiOut> out;
  std::unique_ptr<ErrorTrap> trap = std::make_unique<ErrorTrap>();
};

std::optional<Client> client(RtMidi::Api api) {
  Client c;
  try {
    c.out = std::make_unique<RtMidiOut>(api, kClientName);
  } catch (const RtMidiError&) {
    return std::nullopt;
  }
  c.out->setErrorCallback(&ErrorTrap::on_error, c.trap.get());
  return c;
}

// The port's name, none when it cannot be read.
std::optional<std::string> name_of(Client& c, unsigned index) {
  c.trap->failed = false;
  std::string name;
  try {
    name = c.out->getPortName(index);
  } catch (const RtMidiError&) {
    return std::nullopt;
  }
  if (c.trap->failed || name.empty()) return std::nullopt;
  return name;
}

}  // namespace

bool jack_running() {
  // A server that is frozen takes a client's open on its socket and never
  // answers it. The probe runs on a thread of its own so that its caller (the
  // MIDI thread) never hangs with it; a caller that comes while a probe still
  // hangs waits on that one, so none pile up.
  static std::mutex mutex;
  static std::shared_future<bool> probing;
  std::shared_future<bool> answer;
  {
    std::lock_guard lock(mutex);
    if (!probing.valid() || probing.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      std::promise<bool> promise;
      probing = promise.get_future().share();
      std::thread([promise = std::move(promise)]() mutable {
        jack_client_t* probe = open_jack_client("Quorvalin-probe");
        if (probe) jack_client_close(probe);
        promise.set_value(probe != nullptr);
      }).detach();
    }
    answer = probing;
  }
  if (answer.wait_for(kJackProbeWait) == std::future_status::ready) return answer.get();
  diag::log("midi", "the JACK server does not answer: taken as not running");
  return false;
}

std::string outputs_json(const Outputs& outputs) {
  nlohmann::ordered_json j;
  j["system"] = outputs.system;
  j["ports"] = outputs.ports;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Outputs midi_outputs() {
  Outputs outputs;
  for (const auto api : apis()) {
    auto c = client(api);
    if (!c) continue;
    const unsigned count = c->out->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      if (auto name = name_of(*c, i)) outputs.ports.push_back(std::move(*name));
    }
  }
  return outputs;
}

std::string not_found(const std::string& name) { return "MIDI output \"" + name + "\" not found"; }

Opened open_port(const std::string& name) {
  bool any_client = false;
  for (const auto api : apis()) {
    auto c = client(api);
    if (!c) continue;
    any_client = true;
    const unsigned count = c->out->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      if (name_of(*c, i) != name) continue;
      if (api == RtMidi::UNIX_JACK) {
        // RtMidi's client goes first: ours takes the same name
        c->out.reset();
        return JackPortSink::open(name);
      }
      c->trap->failed = false;
      try {
        c->out->openPort(i, kPortName);
      } catch (const RtMidiError&) {
        c->trap->failed = true;
      }
      if (c->trap->failed || !c->out->isPortOpen()) return {nullptr, std::string(kNoPort)};
      return {std::make_unique<PortSink>(std::move(c->out), std::move(c->trap)), std::nullopt};
    }
  }
  if (!any_client) return {nullptr, std::string(kNoMidi)};
  return {nullptr, not_found(name)};
}

PortSink::PortSink(std::unique_ptr<RtMidiOut> out, std::unique_ptr<ErrorTrap> trap)
    : out_(std::move(out)), trap_(std::move(trap)) {}

PortSink::~PortSink() {
  try {
    out_->closePort();
  } catch (const RtMidiError&) {
  }
}

void PortSink::send(std::span<const std::uint8_t> message) {
  // One message travels as one packet; a longer one could only arrive cut.
  if (message.empty() || message.size() > kMaxMessage) return;
  try {
    out_->sendMessage(message.data(), message.size());
  } catch (const RtMidiError&) {
  }
}

}  // namespace midi_out
