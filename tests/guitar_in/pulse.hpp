// A private PulseAudio server with a null sink for tests and benchmarks:
// its own runtime folder and home, no autospawn, a keep-alive client, and
// stopped by its pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class PulseServer {
 public:
  static constexpr const char* kSink = "qvsink";
  PulseServer() = default;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer();

  // Starts the server and points this process's clients at it; the error
  // text on failure.
  std::string start();
  void kill_server();  // the fault: SIGKILL, reaped
  // Plays a WAV file into the sink; returns its exit status.
  int play(const std::string& wav);
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  pid_t server_ = -1, keep_alive_ = -1;
};

pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file = "/dev/null");
