/*
 * Brings the process up in a fixed order: the log, the parsed arguments, the shell with its state
 * and handlers, the context, and last the host's loop. A StartupFailure from a later step becomes
 * one line on stderr and status 101; other exceptions leave run. The shell is a local of run, so
 * it outlives the host's loop.
 */
#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/launch.hpp"

namespace app {
namespace {

struct ContextJob {
  const std::function<host::Context()>* make;
  std::optional<host::Context> result;
};

void* context_thread(void* arg) {
  // The job sits on build_context's stack, which stays alive because the caller joins before it
  // reads the result; the join also makes a lock unnecessary.
  auto* job = static_cast<ContextJob*>(arg);
  // An exception leaving a thread's start routine would terminate the process, so it is printed
  // here and the empty result tells build_context of the failure.
  try {
    job->result = (*job->make)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "context thread failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "context thread failed: unknown error\n");
  }
  return nullptr;
}

}  // namespace

host::Context build_context(const std::function<host::Context()>& make) {
  ContextJob job{&make, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  // The pthread calls return their error code instead of setting errno, hence strerror(rc).
  if (rc != 0) throw StartupFailure(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.result) throw StartupFailure("the generated application context panicked during creation");
  return std::move(*job.result);
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> out;
  // A null entry becomes an empty string, so later arguments keep their index.
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

int run(int argc, char** argv, Startup startup) {
  // The log comes first so that anything after it may write to it.
  if (startup.open_log) startup.open_log();
  try {
    const auto args = arguments(argc, argv);
    host::Options options = parse_options(args);
    // A second launch hands its file over to the running program.
    options.launch_file = launch_file(args);
    std::unique_ptr<Shell> shell;
    try {
      shell = std::make_unique<Shell>(launch_file(args), startup.actions, std::move(startup.routes));
    } catch (const std::system_error& e) {
      throw StartupFailure(std::string("cannot start the MIDI thread: ") + e.what());
    }
    const host::Context context = build_context(startup.load_context);
    return startup.run_host(argc, argv, context, options, shell->callbacks());
  } catch (const StartupFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return kStartupFailureStatus;
  }
}

}  // namespace app
