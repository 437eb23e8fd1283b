// A stand-in MIDI device for tests and benchmarks: a JACK MIDI input that
// prints every message it receives as one line, the wall-clock instant of
// its frame on JACK's timeline in milliseconds since the Unix epoch and the
// bytes in hex. "ready" on its own line once the port exists; it runs until
// its input closes. With QV_PROBE_CYCLES=1 it also prints "cycle WALL LATE"
// for each JACK cycle that began over 1 ms late (LATE in ms).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "jack_input.hpp"

int main(int argc, char** argv) {
  const std::string client = argc > 1 ? argv[1] : "qv-probe";
  const std::string port = argc > 2 ? argv[2] : "in";
  std::mutex out;
  const char* cycles = std::getenv("QV_PROBE_CYCLES");
  const bool late_cycles = cycles && std::strcmp(cycles, "1") == 0;
  try {
    qv_test::JackInput in(client, port, [&](const qv_test::JackInput::Message& m) {
      char text[64];
      if (m.bytes.empty()) {
        std::snprintf(text, sizeof text, "cycle %.3f %.3f\n", m.wall_ms, m.late_ms);
        std::lock_guard lock(out);
        std::fputs(text, stdout);
        std::fflush(stdout);
        return;
      }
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
    }, late_cycles);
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
