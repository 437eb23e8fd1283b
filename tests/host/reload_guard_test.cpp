/*
 * Feeds ReloadGuard made-up end times and compares its answer to each one with the expected list.
 * Time is passed in as an argument, so minutes are covered without waiting.
 */
#include "host/reload_guard.hpp"

#include <gtest/gtest.h>

#include <vector>

TEST(ReloadGuard, StopsReloadingAPageThatKeepsEndingItsProcess) {
  struct Case {
    const char* name;
    std::vector<double> ends;  // seconds since the start
    std::vector<bool> reload;
  };
  const Case cases[] = {
      {"one end", {0}, {true}},
      {"three in a minute still reload", {0, 1, 2}, {true, true, true}},
      {"the fourth in a minute does not", {0, 1, 2, 3}, {true, true, true, false}},
      {"ends spread over minutes always reload", {0, 30, 61, 92, 123, 154}, {true, true, true, true, true, true}},
      // the minute counts from each end: 0 has left the window at 60, 1 has not at 60.5
      {"a window sliding past old ends", {0, 1, 2, 60, 60.5}, {true, true, true, true, false}},
      {"once refused, no later end reloads", {0, 1, 2, 3, 200}, {true, true, true, false, false}},
  };
  for (const auto& c : cases) {
    // Each case needs a new guard, since a refusal is permanent.
    host::ReloadGuard guard;
    const auto start = host::ReloadGuard::Clock::time_point{};
    std::vector<bool> got;
    for (double t : c.ends) {
      // The cast is explicit because fractional seconds do not convert implicitly to integer clock
      // ticks; it keeps the half second of 60.5, where 1, 2 and 60 still count and make this end
      // the fourth.
      got.push_back(guard.ended(start + std::chrono::duration_cast<host::ReloadGuard::Clock::duration>(
                                            std::chrono::duration<double>(t))));
    }
    EXPECT_EQ(got, c.reload) << c.name;
  }
}
