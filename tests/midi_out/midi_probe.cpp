// A stand-in MIDI device for tests and benchmarks: a virtual JACK MIDI input
// that prints every message it receives as one line, the wall-clock arrival
// in milliseconds since the Unix epoch and the bytes in hex. "ready" on its
// own line once the port exists; it runs until its input closes.
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

void arrived(double, std::vector<unsigned char>* message, void*) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(now).count();
  std::string line = std::to_string(ms);
  char hex[4];
  for (unsigned char b : *message) {
    std::snprintf(hex, sizeof hex, " %02x", b);
    line += hex;
  }
  line += '\n';
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string client = argc > 1 ? argv[1] : "qv-probe";
  const std::string port = argc > 2 ? argv[2] : "in";
  try {
    RtMidiIn in(RtMidi::UNIX_JACK, client);
    in.ignoreTypes(false, false, false);
    in.setCallback(&arrived, nullptr);
    in.openVirtualPort(port);
    std::puts("ready");
    std::fflush(stdout);
    // until the test closes our stdin
    while (std::getchar() != EOF) {
    }
  } catch (const RtMidiError& e) {
    std::fprintf(stderr, "midi probe: %s\n", e.what());
    return 1;
  }
  return 0;
}
