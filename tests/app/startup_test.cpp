/*
 * Tests start-up from the loading of the window context to the return of the host loop. The
 * context is built on a separate thread with a large stack, and an exception there ends start-up
 * with a status instead of reaching the caller. The full run replaces the log, the context loader
 * and the host loop with lambdas that note their turn, then plays the page's part inside the fake
 * loop through the callbacks.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include "fakes.hpp"
#include "threads.hpp"

namespace {

host::Context sample_context() {
  host::Context c;
  c.identity.product = "Quorvalin";
  c.window.label = "main";
  c.window.url = "index.html";
  return c;
}

// The pointers refer into args, which must outlive the result and stay unchanged. The closing null
// follows the C rule for argv and is not part of argc.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (auto& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

TEST(ContextThread, RunsOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  // Starting with the caller's own thread makes the comparison below fail if the loader never
  // runs.
  pthread_t on = pthread_self();
  const auto context = app::build_context([&] {
    on = pthread_self();
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the test sees the stack it really got, not
    // the size asked for.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return sample_context();
  });
  // These locals are written on the other thread; reading them here relies on build_context
  // returning after the loader has finished.
  EXPECT_FALSE(pthread_equal(on, pthread_self()));
  EXPECT_GE(stack, app::kContextStack);
  EXPECT_EQ(context.window.url, "index.html");
}

TEST(ContextThread, AFailureStopsStartUpWithStatus101) {
  std::vector<std::string> args = {"quorvalin", "a.gp"};
  auto argv = argv_of(args);
  app::Startup s;
  s.load_context = []() -> host::Context { throw std::runtime_error("embedded window table is malformed"); };
  bool ran = false;
  s.run_host = [&](auto&&...) {
    ran = true;
    return 0;
  };
  testing::internal::CaptureStderr();
  const int status = app::run(2, argv.data(), std::move(s));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_FALSE(ran);
  // The thread's own report first, then the start-up's.
  const auto own = err.find("embedded window table is malformed");
  const auto panic = err.find("the generated application context panicked during creation");
  // Both texts must be found before their positions are compared, as npos would also compare as a
  // large number.
  ASSERT_NE(own, std::string::npos) << err;
  ASSERT_NE(panic, std::string::npos) << err;
  EXPECT_LT(own, panic);
}

TEST(StartUp, InOrderThenTheHostLoopOwnsTheRest) {
  std::vector<std::string> args = {"quorvalin", "notes.txt", "Song.MID", "b.gp", "--automation"};
  auto argv = argv_of(args);
  std::vector<std::string> steps;
  app::Startup s;
  s.open_log = [&] { steps.push_back("log"); };
  s.load_context = [&] {
    steps.push_back("context");
    // Every managed state is registered before the context is built.
    steps.push_back(threads_named("midi-out") > 0 ? "midi-out running" : "no midi-out");
    return sample_context();
  };
  s.actions.exit = [&](int status) { steps.push_back("exit " + std::to_string(status)); };
  s.run_host = [&](int argc, char** v, const host::Context& context, const host::Options& options,
                   host::Callbacks callbacks) {
    steps.push_back("run");
    EXPECT_EQ(argc, 5);
    EXPECT_EQ(v, argv.data());
    EXPECT_EQ(context.identity.product, "Quorvalin");
    EXPECT_TRUE(options.automation);
    EXPECT_FALSE(options.unique);

    auto outlet = std::make_shared<RecordingOutlet>();
    callbacks.ready(outlet);
    std::vector<host::Answer> answers;
    auto ask = [&](const char* name) {
      callbacks.command(name, nlohmann::json::object(), outlet, host::Reply([&](host::Answer a) { answers.push_back(a); }));
    };
    // The first request takes Song.MID out of the slot, so the second gets null.
    ask("startup_file");
    ask("startup_file");
    EXPECT_TRUE(callbacks.exit_requested());
    ask("quit_app");
    EXPECT_FALSE(callbacks.exit_requested());
    EXPECT_EQ(outlet->events.size(), 1u);
    EXPECT_EQ(answers.size(), 3u);
    // EXPECT does not stop the test, so the size is checked again before indexing. ASSERT would
    // not compile in a lambda that returns int.
    if (answers.size() == 3) {
      EXPECT_EQ(answers[0].text, "\"Song.MID\"");
      EXPECT_EQ(answers[1].text, "null");
      EXPECT_EQ(answers[2].text, "null");
    }
    return 7;
  };
  // The loop's 7 comes back as the result of run, apart from the status 0 that quit_app hands to
  // the exit action.
  EXPECT_EQ(app::run(5, argv.data(), std::move(s)), 7);
  EXPECT_EQ(steps, (std::vector<std::string>{"log", "context", "midi-out running", "run", "exit 0"}));
}
