// MIDI output ports through RtMidi, the API chosen explicitly: the ALSA
// sequencer where the system has one, JACK where a JACK server runs. A
// port's display name is the name RtMidi gives it, compared as bytes.
#pragma once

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

// True when a JACK server answers (one is never started).
bool jack_running();

struct ErrorTrap;
struct ServerWatch;

// Holds the open connection; destroying it closes the port and the client,
// unless the JACK server has shut down: RtMidi's client is then dead, and
// closing into it crashes, so it is left as it is.
class PortSink : public Sink {
 public:
  PortSink(std::unique_ptr<RtMidiOut> out, std::unique_ptr<ErrorTrap> trap, std::unique_ptr<ServerWatch> watch);
  ~PortSink() override;
  void send(std::span<const std::uint8_t> message) override;
  bool lost() const override;

  static constexpr std::size_t kMaxMessage = 65535;

 private:
  std::unique_ptr<RtMidiOut> out_;
  std::unique_ptr<ErrorTrap> trap_;  // RtMidi reports into it
  std::unique_ptr<ServerWatch> watch_;  // on JACK only
};

}  // namespace midi_out
