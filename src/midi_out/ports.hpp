// MIDI output ports, listed through RtMidi with the API chosen explicitly:
// the ALSA sequencer where the system has one, JACK where a JACK server
// runs. A port's display name is the name RtMidi gives it, compared as
// bytes. A JACK port is driven by a client of our own (jack_port.hpp).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "midi_out/midi_out.hpp"

class RtMidiOut;

namespace midi_out {

struct Outputs {
  bool system = true;  // the system synthesiser can always be chosen
  std::vector<std::string> ports;
};
// {"system":true,"ports":[...]}, compact, keys in this order.
std::string outputs_json(const Outputs& outputs);

// Every port of every available API, in the order the APIs list them.
// Never fails: without a MIDI service the list is empty.
Outputs midi_outputs();

inline constexpr const char* kClientName = "Quorvalin";
inline constexpr const char* kPortName = "quorvalin-out";
inline constexpr const char* kNoMidi = "MIDI support could not be initialized";
inline constexpr const char* kNoPort = "error creating MIDI output port";
std::string not_found(const std::string& name);

// Our port "quorvalin-out" on the client "Quorvalin", connected to the first
// port whose display name is exactly `name`.
Opened open_port(const std::string& name);

// True when a JACK server answers within kJackProbeWait (one is never started).
// The server itself waits 5 s for a client that died, and answers no other
// client meanwhile.
inline constexpr std::chrono::milliseconds kJackProbeWait{10000};
bool jack_running();

struct ErrorTrap;

// A port through RtMidi (the ALSA sequencer; JACK ports are a JackPortSink):
// destroying it closes the port and the client.
class PortSink : public Sink {
 public:
  PortSink(std::unique_ptr<RtMidiOut> out, std::unique_ptr<ErrorTrap> trap);
  ~PortSink() override;
  void send(std::span<const std::uint8_t> message) override;

  static constexpr std::size_t kMaxMessage = 65535;

 private:
  std::unique_ptr<RtMidiOut> out_;
  std::unique_ptr<ErrorTrap> trap_;  // RtMidi reports into it
};

}  // namespace midi_out
