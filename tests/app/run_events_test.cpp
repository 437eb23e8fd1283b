/*
 * Drives exit requests and file hand-overs through the same objects the program uses, with a
 * recording outlet in place of the page. RunEvents and the Dispatcher share one State: a hand-over
 * both emits an event and fills the slot that the startup_file command later empties, and quit_app
 * sets the flag that lets the next exit request pass. The callback tests repeat this through the
 * functions given to the host, where ready has to come first to supply the outlet.
 */
#include "app/run_events.hpp"

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "fakes.hpp"

namespace {

// State and actions are declared before the two objects built from them, so they are constructed
// first and destroyed last.
struct Shell {
  explicit Shell(std::optional<std::string> launch = std::nullopt, std::function<bool()> page_alive = {})
      : state(std::move(launch)) {
    // Records the status instead of ending the process. The lambda captures this, so a Shell must
    // stay where it was constructed.
    actions.exit = [this](int status) { exits.push_back(status); };
    actions.page_alive = std::move(page_alive);
    events = std::make_unique<app::RunEvents>(state, actions);
    dispatcher = std::make_unique<app::Dispatcher>(state, actions, app::program_routes());
    events->set_outlet(outlet);
  }
  // Asks as the page would. The answer is JSON text, so "null" means no file and a path arrives
  // quoted. Asking empties the slot, and a second call gives nullopt.
  std::optional<std::string> startup_file() {
    auto a = dispatcher->serve("startup_file", nlohmann::json::object(), outlet);
    EXPECT_TRUE(a.ok);
    if (a.text == "null") return std::nullopt;
    return nlohmann::json::parse(a.text).get<std::string>();
  }
  app::State state;
  app::HostActions actions;
  std::vector<int> exits;
  std::shared_ptr<RecordingOutlet> outlet = std::make_shared<RecordingOutlet>();
  std::unique_ptr<app::RunEvents> events;
  std::unique_ptr<app::Dispatcher> dispatcher;
};

using Events = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// A veto needs three things together: exit not yet allowed, a live page, and no report that it was
// lost. In the fourth row the report outweighs a page that still reads as alive.
TEST(ExitRequest, VetoedWhileThePageCanAnswer) {
  struct Case {
    bool allow_exit;
    bool page_alive;
    bool page_lost;
    bool veto;
  };
  const Case cases[] = {
      {false, true, false, true},
      {true, true, false, false},
      // Nobody left to ask: the request passes instead of keeping a windowless process.
      {false, false, false, false},
      {false, true, true, false},
      {true, false, true, false},
  };
  for (const auto& c : cases) {
    Shell s(std::nullopt, [&] { return c.page_alive; });
    s.state.allow_exit = c.allow_exit;
    if (c.page_lost) s.events->page_lost();
    EXPECT_EQ(s.events->exit_requested(), c.veto);
    // A veto comes with one question to the page; a request that passes emits nothing.
    const Events want = c.veto ? Events{{"quit-requested", "null"}} : Events{};
    EXPECT_EQ(s.outlet->events, want);
  }
}

TEST(ExitRequest, VetoStandsWhenTheEmitCannotBeDelivered) {
  // Without a page_alive callback the page counts as alive, so the veto does not depend on
  // delivery.
  Shell s;
  s.events->set_outlet(nullptr);  // before the loop runs there is no outlet
  EXPECT_TRUE(s.events->exit_requested());
}

TEST(ExitRequest, QuitAppLetsLaterRequestsThrough) {
  Shell s;
  EXPECT_TRUE(s.events->exit_requested());
  const auto a = s.dispatcher->serve("quit_app", nlohmann::json::object(), s.outlet);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  // The recorded exit leaves the process running, which lets the test send a second request.
  EXPECT_EQ(s.exits, std::vector<int>{0});
  EXPECT_TRUE(s.state.allow_exit.load());
  EXPECT_FALSE(s.events->exit_requested());
  EXPECT_EQ(s.outlet->events.size(), 1u);  // only the first, vetoed request asked the page
}

TEST(OpenFiles, FirstLocalFileReplacesTheLaunchFile) {
  Shell s("launch.gp");
  // The server URL is skipped, the localhost one is decoded and taken, and the two local files
  // behind it are dropped.
  s.events->open_files({"file://server/x.gp", "file://localhost/Users/me/My%20Song.gp", "file:///b.gp", "file:///c.gp"});
  EXPECT_EQ(s.outlet->events, (Events{{"open-file", "\"/Users/me/My Song.gp\""}}));
  // The event does not empty the slot: the page gets the same path again, once.
  EXPECT_EQ(s.startup_file(), "/Users/me/My Song.gp");
  EXPECT_EQ(s.startup_file(), std::nullopt);
}

TEST(OpenFiles, LaterHandOverWinsBeforeThePageAsks) {
  Shell s;
  s.events->open_files({"file:///first.gp"});
  s.events->open_files({"file:///second.gp", "file:///third.gp"});
  EXPECT_EQ(s.startup_file(), "/second.gp");
  EXPECT_EQ(s.outlet->events.size(), 2u);
}

TEST(OpenFiles, NothingLocalChangesNothing) {
  Shell s("keep.gp");
  s.events->open_files({"file://server/x.gp", "mailto:me@example.org"});
  s.events->open_files({});
  EXPECT_TRUE(s.outlet->events.empty());
  EXPECT_EQ(s.startup_file(), "keep.gp");
}

TEST(OpenFiles, PlainAbsolutePathsAreTakenAsTheyAre) {
  Shell s;
  // In a URL, %25 would decode to a percent sign; in a plain path it is ordinary text and stays.
  s.events->open_files({"/home/me/100%25.gp"});
  EXPECT_EQ(s.startup_file(), "/home/me/100%25.gp");
  // The byte FF is not UTF-8 and becomes U+FFFD, since the path travels to the page as JSON text.
  s.events->open_files({"/home/me/bad\xFF.gp"});
  EXPECT_EQ(s.startup_file(), "/home/me/bad\xEF\xBF\xBD.gp");
}

TEST(Callbacks, WireTheHandlerAndTheDispatcher) {
  Shell s("song.gp");
  auto cb = s.events->callbacks_for(s.dispatcher->handler());
  auto outlet = std::make_shared<RecordingOutlet>();
  // This replaces the outlet set by Shell, so the events below land in the local one.
  cb.ready(outlet);
  EXPECT_TRUE(cb.exit_requested());
  cb.open_files({"file:///other.gp"});
  EXPECT_EQ(outlet->events, (Events{{"quit-requested", "null"}, {"open-file", "\"/other.gp\""}}));
  std::optional<host::Answer> answer;
  cb.command("startup_file", nlohmann::json::object(), outlet, host::Reply([&](host::Answer a) { answer = a; }));
  // The reply has to arrive before command returns, because nothing here waits for it.
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "\"/other.gp\"");
}

TEST(Callbacks, ThePlatformLayersWordOfALostPageLetsExitRequestsPass) {
  // The page still reads as alive: only the word from the platform layer tells.
  Shell s(std::nullopt, [] { return true; });
  auto cb = s.events->callbacks_for(s.dispatcher->handler());
  cb.ready(s.outlet);
  EXPECT_TRUE(cb.exit_requested());
  ASSERT_TRUE(cb.page_lost);
  cb.page_lost();
  EXPECT_FALSE(cb.exit_requested());
  EXPECT_EQ(s.outlet->events.size(), 1u);
  ASSERT_TRUE(cb.log);
  cb.log("a line from the platform layer");  // no log open in tests: must not throw
}

TEST(Callbacks, APageLoadedAgainIsAskedAgain) {
  // Its web process ended, then the page came back, more than once.
  Shell s(std::nullopt, [] { return true; });
  auto cb = s.events->callbacks_for(s.dispatcher->handler());
  cb.ready(s.outlet);
  ASSERT_TRUE(cb.page_back);
  // Two rounds show that loss and return can repeat. The request made while the page is lost emits
  // nothing, which leaves one event per round.
  for (int round = 0; round < 2; ++round) {
    cb.page_lost();
    EXPECT_FALSE(cb.exit_requested());
    cb.page_back();
    EXPECT_TRUE(cb.exit_requested());
  }
  EXPECT_EQ(s.outlet->events, (Events{{"quit-requested", "null"}, {"quit-requested", "null"}}));
}
