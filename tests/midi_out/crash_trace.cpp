// A crash in a test program that drives JACK and FluidSynth threads is rare
// and seldom comes back when looked for: it prints its stack where it happens.
#include <execinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

namespace {

void on_fatal(int sig) {
  const char* head = "\n== fatal signal; the stack:\n";
  (void)!write(STDERR_FILENO, head, std::strlen(head));
  void* frames[64];
  const int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

[[maybe_unused]] const bool installed = [] {
  // backtrace() loads its unwinder on first use, which a signal handler must not
  void* warm[1];
  backtrace(warm, 1);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, on_fatal);
  return true;
}();

}  // namespace
