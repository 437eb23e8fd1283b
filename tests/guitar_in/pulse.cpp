/*
 * Runs PulseAudio and its command-line clients as child processes through one posix_spawnp helper.
 * start() builds a temporary folder, writes the server's configuration there and points this
 * process's environment at it before spawning, because the children inherit environ. play() blocks
 * until its client exits, while the daemon and the recorder run on until kill_server() or the
 * destructor, which then deletes the folder.
 */
#include "pulse.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file) {
  std::vector<char*> args;
  // These pointers borrow argv's strings, so argv must outlive the posix_spawnp call; the null
  // added below ends the array.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A log at x.log gets its stderr in x.log.err; /dev/null is kept as it is, since a suffix would
  // name a new file in /dev.
  posix_spawn_file_actions_addopen(&actions, 2, (out_file == "/dev/null" ? out_file : out_file + ".err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

namespace {
void stop_pid(pid_t& pid) {
  // Makes a second stop harmless, and keeps -1 away from kill(), which would signal every process
  // this user may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}
}  // namespace

std::string PulseServer::start() {
  char tmpl[] = "/tmp/qv-pulse-XXXXXX";
  if (!::mkdtemp(tmpl)) return "cannot make a folder for the sound server";
  dir_ = tmpl;
  const std::string runtime = dir_ + "/runtime", home = dir_ + "/home";
  fs::create_directories(runtime);
  fs::create_directories(home);
  ::chmod(runtime.c_str(), 0700);
  {
    std::ofstream pa(dir_ + "/default.pa");
    pa << "load-module module-native-protocol-unix auth-anonymous=1\n"
       << "load-module module-null-sink sink_name=" << kSink << " rate=48000 channels=2\n"
       << "set-default-sink " << kSink << "\n"
       << "set-default-source " << kSink << ".monitor\n";
    std::ofstream client(dir_ + "/client.conf");
    client << "autospawn = no\n";
  }
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (dir_ + "/client.conf").c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
  server_ = spawn({"pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "-n", "-F",
                   dir_ + "/default.pa", "--disable-shm=yes", "--log-target=stderr"},
                  dir_ + "/pulseaudio.log");
  if (server_ <= 0) return "cannot start pulseaudio";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The socket's appearance is the sign of readiness. On timeout server_ keeps its pid, so the
  // destructor still reaps the daemon.
  while (!fs::exists(runtime + "/pulse/native")) {
    if (std::chrono::steady_clock::now() > end) return "pulseaudio did not open its socket";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The idle null sink wakes only every 2 s: a low-latency client keeps it going.
  keep_alive_ = spawn({"parec", "--latency-msec=10", "--raw", "-d", std::string(kSink) + ".monitor"});
  // Just longer than the sink's 2 s idle wake.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  return "";
}

void PulseServer::kill_server() {
  stop_pid(server_);
  stop_pid(keep_alive_);
}

int PulseServer::play(const std::string& wav) {
  pid_t pid = spawn({"paplay", "-d", kSink, wav});
  if (pid <= 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A client ended by a signal gives -1, as a failed spawn does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PulseServer::~PulseServer() {
  kill_server();
  if (!dir_.empty()) {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}
