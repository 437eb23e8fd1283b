// Messages placed at their frames within JACK's periods, and the MIDI
// thread's queue handing them to such an output ahead of their due instants.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "midi_out/jack_port.hpp"

using namespace std::chrono_literals;
using midi_out::Bytes;
using midi_out::Clock;
using midi_out::Placement;

namespace {

struct Written {
  int period;
  std::uint32_t frame;
  int tag;
  bool operator==(const Written&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Written& w) {
  return os << "{period " << w.period << ", frame " << w.frame << ", tag " << w.tag << "}";
}

// Periods of 64 frames, 1000 us each, from JACK time 10000 us on.
Placement::Cycle period(int n) { return {10000u + 1000u * n, 11000u + 1000u * n, 64}; }

void add(Placement& p, std::uint64_t due_us, int tag) { p.add(due_us, Bytes{0x90, std::uint8_t(tag), 1}); }

// Runs periods [from, to); `room` messages fit in each.
std::vector<Written> run(Placement& p, int from, int to, int room = 100) {
  std::vector<Written> out;
  for (int n = from; n < to; ++n) {
    int left = room;
    p.place(period(n), [&](std::uint32_t frame, std::span<const std::uint8_t> bytes) {
      if (left-- == 0) return false;
      out.push_back({n, frame, bytes[1]});
      return true;
    });
  }
  return out;
}

}  // namespace

TEST(Placement, EachMessageAtTheFrameOfItsInstantInDueThenAddedOrder) {
  Placement p;
  add(p, 12500, 1);  // mid-period 2: frame 32
  add(p, 10000, 2);  // the first frame of period 0
  add(p, 12500, 3);  // with 1, after it
  add(p, 12001, 4);  // just after period 2 starts: rounded up to frame 1, never before its instant
  add(p, 12999, 5);  // after the last frame's instant: the next period's first
  add(p, 13000, 6);  // the next period's first frame
  add(p, 9000, 7);   // late: the first frame of the first period that runs
  EXPECT_EQ(run(p, 0, 4), (std::vector<Written>{{0, 0, 7}, {0, 0, 2}, {2, 1, 4}, {2, 32, 1}, {2, 32, 3}, {3, 0, 5}, {3, 0, 6}}));
  EXPECT_EQ(p.waiting(), 0u);
}

TEST(Placement, WhatAPeriodCannotHoldWaitsAndWhatIsDroppedNeverSounds) {
  Placement p;
  for (int tag = 1; tag <= 5; ++tag) add(p, 10100 + tag, tag);
  // two fit: the rest go at the start of the periods after, still in order
  EXPECT_EQ(run(p, 0, 3, 2), (std::vector<Written>{{0, 7, 1}, {0, 7, 2}, {1, 0, 3}, {1, 0, 4}, {2, 0, 5}}));

  add(p, 14500, 8);
  add(p, 15500, 9);
  EXPECT_EQ(run(p, 4, 5), (std::vector<Written>{{4, 32, 8}}));
  p.drop();  // a panic: 9 was handed over and is still to come
  add(p, 15200, 10);  // added after the drop: it stays
  EXPECT_EQ(run(p, 5, 7), (std::vector<Written>{{5, 13, 10}}));
}

namespace {

// An output that places messages itself, handed them `ahead` early.
struct AheadSink : midi_out::Sink {
  AheadSink(std::vector<std::string>& log, Clock::time_point base) : log(log), base(base) {}
  void send(std::span<const std::uint8_t> m) override { log.push_back("now " + std::to_string(m[1])); }
  void send_at(Clock::time_point due, std::span<const std::uint8_t> m) override {
    log.push_back(std::to_string((due - base) / 1ms) + " " + std::to_string(m[1]));
  }
  Clock::duration ahead() const override { return 20ms; }
  void drop_ahead() override { log.push_back("drop"); }
  std::vector<std::string>& log;
  Clock::time_point base;
};

}  // namespace

TEST(Scheduler, AnOutputThatPlacesMessagesGetsThemAheadWithTheirInstants) {
  std::vector<std::string> log;
  Clock::time_point now = Clock::time_point{} + 1h;
  const auto base = now;
  midi_out::Environment env;
  env.now = [&] { return now; };
  env.open_port = [&](const std::string&) -> midi_out::Opened { return {std::make_unique<AheadSink>(log, base), std::nullopt}; };
  env.log = [](const std::string&) {};
  midi_out::Scheduler s(std::move(env));
  std::promise<midi_out::SelectResult> reply;
  s.handle(midi_out::Select{"port", std::move(reply)});

  midi_out::Send send;
  for (auto [ms, tag] : {std::pair{50, 1}, {10, 2}, {25, 3}, {90, 4}})
    send.messages.emplace_back(base + std::chrono::milliseconds(ms), Bytes{0x90, std::uint8_t(tag), 1});
  s.handle(std::move(send));
  // 2 is within the 20 ms: handed at once; the thread wakes 20 ms before 3
  EXPECT_EQ(s.pump(), 5ms);
  EXPECT_EQ(log, (std::vector<std::string>{"10 2"}));
  now = base + 30ms;
  EXPECT_EQ(s.pump(), 40ms);
  EXPECT_EQ(log, (std::vector<std::string>{"10 2", "25 3", "50 1"}));
  // a panic drops what was handed over before it silences the output
  s.handle(midi_out::Panic{});
  EXPECT_EQ(log[3], "drop");
  EXPECT_EQ(log[4], "now 123");
  EXPECT_EQ(s.pending(), 0u);
}
