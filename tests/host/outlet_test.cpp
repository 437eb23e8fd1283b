/*
 * Checks what a QueueOutlet hands to its page callback, with the test itself turning glib's
 * default main loop. Page unwraps each script and gathers its messages in arrival order. Sends
 * only queue, so a test sends first, iterates the loop, and then looks at what Page holds.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/outlet.hpp"

namespace {

constexpr std::string_view kPrefix = "window.__QUORVALIN__&&window.__QUORVALIN__.__deliver(";

// Every [id, message] pair of the delivered scripts, in delivery order.
struct Page {
  std::vector<std::pair<std::uint64_t, nlohmann::json>> seen;
  int scripts = 0;
  void take(const std::string& script) {
    ++scripts;
    // A failed ASSERT here leaves only take(), not the test: the script is already counted, but
    // its messages are missing from seen.
    ASSERT_EQ(script.substr(0, kPrefix.size()), kPrefix);
    ASSERT_EQ(script.back(), ')');
    auto batch = nlohmann::json::parse(script.substr(kPrefix.size(), script.size() - kPrefix.size() - 1));
    for (auto& item : batch) seen.emplace_back(item[0].get<std::uint64_t>(), item[1]);
  }
};

// Iterates without blocking and gives up after 200000 turns, so a lost message cannot hang the
// test. It does not report giving up: callers check the condition again afterwards.
void spin_until(const std::function<bool()>& done) {
  for (int i = 0; i < 200000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

TEST(QueueOutlet, MessagesFromManyThreadsArriveInTheirOrder) {
  Page page;
  auto outlet = std::make_shared<host::QueueOutlet>([&](const std::string& s) { page.take(s); });
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 1; t <= kThreads; ++t) {
    // t is copied because the loop changes it while earlier threads are still running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) outlet->send(t, nlohmann::json{{"n", i}}.dump());
    });
  }
  for (auto& th : threads) th.join();
  spin_until([&] { return page.seen.size() == kThreads * kEach; });
  ASSERT_EQ(page.seen.size(), static_cast<size_t>(kThreads * kEach));
  // A new id starts at 0, so each channel must begin with n = 0 and rise by one. Order between
  // channels is left open.
  std::map<std::uint64_t, int> next;
  for (const auto& [id, msg] : page.seen) {
    EXPECT_EQ(msg["n"].get<int>(), next[id]) << "channel " << id;
    next[id] = msg["n"].get<int>() + 1;
  }
  // Batched: far fewer scripts than messages.
  EXPECT_LT(page.scripts, kThreads * kEach / 10);
}

TEST(QueueOutlet, EventsAndChannelsKeepOneOrderAndNeverRunInsideTheCall) {
  Page page;
  auto outlet = std::make_shared<host::QueueOutlet>([&](const std::string& s) { page.take(s); });
  outlet->emit("open-file", nlohmann::json("/a \"b\".gp").dump());
  outlet->send(7, "{\"kind\":\"started\"}");
  outlet->emit("quit-requested", "");
  EXPECT_TRUE(page.seen.empty());  // only from the main loop, never inside emit
  spin_until([&] { return page.seen.size() == 3; });
  ASSERT_EQ(page.seen.size(), 3u);
  EXPECT_EQ(page.seen[0].first, 0u);
  EXPECT_EQ(page.seen[0].second, (nlohmann::json{{"event", "open-file"}, {"payload", "/a \"b\".gp"}}));
  EXPECT_EQ(page.seen[1].first, 7u);
  EXPECT_EQ(page.seen[1].second["kind"], "started");
  // An empty payload string arrives as JSON null.
  EXPECT_EQ(page.seen[2].second, (nlohmann::json{{"event", "quit-requested"}, {"payload", nullptr}}));
}

TEST(QueueOutlet, NothingIsDeliveredAfterDetach) {
  Page page;
  auto outlet = std::make_shared<host::QueueOutlet>([&](const std::string& s) { page.take(s); });
  outlet->send(1, "1");
  outlet->detach();
  outlet->send(1, "2");
  // Enough turns for a queued delivery to run if one were left; the message sent before detach()
  // must be dropped too.
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(page.scripts, 0);
}
