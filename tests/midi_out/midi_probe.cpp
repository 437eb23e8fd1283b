// A stand-in MIDI device for tests and benchmarks: a JACK MIDI input that
// prints every message it receives as one line, the wall-clock instant of
// its frame on JACK's timeline in milliseconds since the Unix epoch and the
// bytes in hex. "ready" on its own line once the port exists; it runs until
// its input closes.
#include <cstdio>
#include <mutex>
#include <string>

#include "jack_input.hpp"

int main(int argc, char** argv) {
  const std::string client = argc > 1 ? argv[1] : "qv-probe";
  const std::string port = argc > 2 ? argv[2] : "in";
  std::mutex out;
  try {
    qv_test::JackInput in(client, port, [&](const qv_test::JackInput::Message& m) {
      char text[64];
      std::snprintf(text, sizeof text, "%.3f", m.wall_ms);
      std::string line = text;
      char hex[4];
      for (unsigned char b : m.bytes) {
        std::snprintf(hex, sizeof hex, " %02x", b);
        line += hex;
      }
      line += '\n';
      std::lock_guard lock(out);
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
    });
    {
      std::lock_guard lock(out);
      std::puts("ready");
      std::fflush(stdout);
    }
    // until the test closes our stdin
    while (std::getchar() != EOF) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "midi probe: %s\n", e.what());
    return 1;
  }
  return 0;
}
