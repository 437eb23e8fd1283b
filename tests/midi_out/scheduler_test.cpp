// The MIDI thread's queue with a clock and sinks of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "midi_out/midi_out.hpp"

using namespace std::chrono_literals;
using midi_out::Bytes;
using midi_out::Clock;

namespace {

// What the fake outputs saw, in order: "open <n>", "close <n>", or the
// bytes a sink received, as "<n>: b0 b1 ...".
struct World {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::string> log;
  std::atomic<Clock::rep> now{Clock::time_point(1000s).time_since_epoch().count()};
  std::atomic<int> opened{0};
  std::atomic<int> open_delay_ms{0};
  std::atomic<bool> sounding{false};  // a sink refuses to rest
  std::atomic<bool> note_rests{false};  // "rest <n>" and "wake <n>" among the events
  std::atomic<int> gone_sink{0};  // the sink whose far end went away

  void note(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
  Clock::time_point time() const { return Clock::time_point(Clock::duration(now.load())); }
  void set(Clock::time_point t) { now = t.time_since_epoch().count(); }
};

// Shared, since the detached thread may still release its sink after the
// test's own handle is gone.
struct FakeSink : midi_out::Sink {
  FakeSink(std::shared_ptr<World> w, int n) : world(std::move(w)), id(n) { world->note("open " + std::to_string(id)); }
  ~FakeSink() override { world->note("close " + std::to_string(id)); }
  bool rest() override {
    if (world->note_rests) world->note("rest " + std::to_string(id) + (world->sounding ? " refused" : ""));
    return !world->sounding;
  }
  void wake() override {
    if (world->note_rests) world->note("wake " + std::to_string(id));
  }
  void send(std::span<const std::uint8_t> m) override {
    std::string text = std::to_string(id) + ":";
    for (auto b : m) text += " " + std::to_string(b);
    world->note(text);
  }
  bool lost() const override { return world->gone_sink == id; }
  std::shared_ptr<World> world;
  int id;
};

midi_out::Environment fake(const std::shared_ptr<World>& w) {
  midi_out::Environment env;
  env.now = [w] { return w->time(); };
  env.open_system = []() -> midi_out::Opened { return {nullptr, std::string("new_fluid_audio_driver failed: -1")}; };
  env.open_port = [w](const std::string& name) -> midi_out::Opened {
    std::this_thread::sleep_for(std::chrono::milliseconds(w->open_delay_ms.load()));
    if (name == "gone") return {nullptr, std::string("MIDI output \"gone\" not found")};
    if (name == "throws") throw std::runtime_error("the library threw");
    return {std::make_unique<FakeSink>(w, ++w->opened), std::nullopt};
  };
  env.log = [w](const std::string& text) {
    std::lock_guard lock(w->mutex);
    w->log.push_back(text);
  };
  return env;
}

midi_out::SelectResult select(midi_out::Scheduler& s, std::string name) {
  std::promise<midi_out::SelectResult> reply;
  auto answer = reply.get_future();
  s.handle(midi_out::Select{std::move(name), std::move(reply)});
  return answer.get();
}

midi_out::Send batch(Clock::time_point base, std::vector<std::pair<int, std::uint8_t>> ms_and_tag) {
  midi_out::Send send;
  for (auto [ms, tag] : ms_and_tag) send.messages.emplace_back(base + std::chrono::milliseconds(ms), Bytes{0x90, tag, 1});
  return send;
}

std::string msg(int sink, int tag) { return std::to_string(sink) + ": 144 " + std::to_string(tag) + " 1"; }

template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace

TEST(Scheduler, DueOrderThenArrivalWithinAndAcrossLists) {
  auto world = std::make_shared<World>();
  World& w = *world;
  midi_out::Scheduler s(fake(world));
  ASSERT_EQ(select(s, "port"), std::nullopt);
  const auto t0 = w.time();
  s.handle(batch(t0, {{20, 1}, {10, 2}, {10, 3}}));
  s.handle(batch(t0 + 5ms, {{5, 4}, {-30, 5}, {15, 6}}));  // 4 due with 2 and 3, 6 with 1
  EXPECT_EQ(s.pump(), 10ms);  // nothing due yet: wait until the earliest
  w.set(t0 + 9ms);
  EXPECT_EQ(s.pump(), 1ms);
  w.set(t0 + 10ms);
  EXPECT_EQ(s.pump(), 10ms);
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"open 1", msg(1, 5), msg(1, 2), msg(1, 3), msg(1, 4)}));
  w.set(t0 + 1h);
  // drained: the thread next wakes to let the output rest
  EXPECT_EQ(s.pump(), midi_out::Scheduler::kRestAfter);
  EXPECT_EQ(w.seen().back(), msg(1, 6));
  EXPECT_EQ(w.seen()[w.seen().size() - 2], msg(1, 1));
}

TEST(Scheduler, AtOnceDelaysGoAheadOfLaterEntries) {
  auto world = std::make_shared<World>();
  World& w = *world;
  midi_out::MidiOut midi = midi_out::MidiOut::start(fake(world));
  ASSERT_EQ(midi_out::midi_select(midi, "port"), std::nullopt);
  const auto t0 = w.time();
  // Delays from one reading of the clock; the fake clock stands still, so
  // only what is due at once can go out.
  midi_out::midi_send(midi, {{30, {0x90, 1, 1}}, {0, {0x90, 2, 1}}, {-4, {0x90, 3, 1}}, {1e300, {0x90, 4, 1}}}, t0);
  ASSERT_TRUE(eventually([&] { return w.seen().size() == 3; }));
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"open 1", msg(1, 2), msg(1, 3)}));
  w.set(t0 + 30ms);  // the thread sleeps at most until the 30 ms entry's due instant
  ASSERT_TRUE(eventually([&] { return w.seen().size() == 4; }));
  EXPECT_EQ(w.seen().back(), msg(1, 1));
  w.set(t0 + 24h);
  midi_out::midi_send(midi, {}, t0);  // wakes the thread, which would sleep a day
  ASSERT_TRUE(eventually([&] { return w.seen().size() == 5; }));
  EXPECT_EQ(w.seen().back(), msg(1, 4));
}

// The page's delays count from its stamp: the time since then comes off,
// taken by the wall clock less the page clock's millisecond, unless the two
// clocks cannot account for it.
TEST(PageClock, AFirstListCountsFromItsStampByTheWallClock) {
  using std::chrono::system_clock;
  const Clock::time_point now = Clock::time_point{} + 1h;
  const system_clock::time_point wall = system_clock::time_point{} + std::chrono::milliseconds(1765880000000);
  const double wall_ms = 1765880000000.0;
  struct Case {
    std::optional<double> at;
    Clock::duration back;
  } cases[] = {{std::nullopt, 0ms},
               {wall_ms, 0ms},
               {wall_ms - 0.5, 0ms},
               {wall_ms - 12.5, 11500us},
               {wall_ms - 1000, 999ms},
               {wall_ms + 3, 0ms},  // the wall clocks read a little apart
               {wall_ms - 1001, 0ms},
               {wall_ms + 60000, 0ms},
               {std::nan(""), 0ms},
               {std::numeric_limits<double>::infinity(), 0ms},
               {-std::numeric_limits<double>::infinity(), 0ms}};
  for (const auto& c : cases) {
    midi_out::PageClock clock;
    EXPECT_EQ(clock.place(c.at, now, wall), now - c.back) << (c.at ? *c.at - wall_ms : -1.0);
  }
}

// Lists every 100 ms whose stamps the page rounds down to its millisecond and
// whose clock stands 0.6 ms behind the wall clock: each counts from its
// stamp's own instant, never before it, and after a quick list no later than
// that list's way, however slow its own (even one held up over a second).
TEST(PageClock, ListsCountFromTheirStampsByTheQuickestListOfTheLastSeconds) {
  using std::chrono::system_clock;
  using ms = std::chrono::duration<double, std::milli>;
  const auto start = Clock::time_point{} + 1h;
  const double wall0 = 1765880000000.0, behind = 0.6;
  midi_out::PageClock clock;
  struct List {
    double sent;   // ms since the start, on our clock
    double round;  // what the page's reading lost
    double way;    // from the stamp to here
    double late;   // at most this after the stamp's instant
  } lists[] = {
      {0, 0.3, 4.0, 1.0},      // alone: by the wall clock
      {100, 0.0, 0.2, 1.0},    // the quickest yet
      {200, 0.9, 6.0, 0.21},   // slow, and placed by the quick one
      {300, 0.5, 0.4, 0.21},
      {400, 0.9, 1500.0, 0.21},  // held up past what the wall clock accounts for
      {3500, 0.2, 5.0, 1.0},   // the quick ones are over three seconds old
  };
  for (const auto& l : lists) {
    const auto arrival = start + std::chrono::duration_cast<Clock::duration>(ms(l.sent + l.way));
    // the stamp: the page's reading, behind the wall clock and rounded down
    const double at = wall0 + l.sent - behind - l.round;
    const auto wall = system_clock::time_point{} + std::chrono::duration_cast<system_clock::duration>(ms(wall0 + l.sent + l.way));
    // the instant the delays count from, on our clock
    const auto stamp = start + std::chrono::duration_cast<Clock::duration>(ms(l.sent - l.round));
    const double late = ms(clock.place(at, arrival, wall) - stamp).count();
    EXPECT_GE(late, -0.001) << l.sent;
    EXPECT_LE(late, l.late) << l.sent;
  }
}

// An output rests once nothing was queued or sent for a while, not while it
// sounds, and wakes when messages are queued, before any of them goes out.
TEST(Scheduler, TheSinkRestsWhenIdleAndWakesAheadOfMessages) {
  auto world = std::make_shared<World>();
  World& w = *world;
  w.note_rests = true;
  midi_out::Scheduler s(fake(world));
  select(s, "port");
  const auto rest = midi_out::Scheduler::kRestAfter;
  const auto t0 = w.time();
  s.handle(batch(t0 + 10ms, {{0, 1}}));
  EXPECT_EQ(s.pump(), 10ms);
  w.set(t0 + 10ms);
  EXPECT_EQ(s.pump(), rest);  // sent: the wait runs from here
  w.set(t0 + 10ms + rest - 1ms);
  EXPECT_EQ(s.pump(), 1ms);
  w.sounding = true;
  w.set(t0 + 10ms + rest);
  EXPECT_EQ(s.pump(), rest);
  w.sounding = false;
  w.set(t0 + 10ms + 2 * rest);
  EXPECT_EQ(s.pump(), midi_out::Scheduler::kIdleWait);
  EXPECT_EQ(s.pump(), midi_out::Scheduler::kIdleWait);  // once
  s.handle(batch(w.time() + 100ms, {{0, 2}}));
  s.handle(batch(w.time() + 100ms, {{0, 3}}));
  w.set(w.time() + 100ms);
  s.pump();
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"open 1", msg(1, 1), "rest 1 refused", "rest 1", "wake 1", msg(1, 2), msg(1, 3)}));
}

TEST(Scheduler, HugeAndOddDelaysStayOnTheClock) {
  const auto max = midi_out::delay_of(midi_out::kMaxDelayMs);
  EXPECT_EQ(max, 24h);
  struct Case {
    double ms;
    Clock::duration want;
  } cases[] = {{1e300, max},
               {std::numeric_limits<double>::infinity(), max},
               {std::nan(""), Clock::duration::zero()},
               {-1e300, Clock::duration::zero()},
               {-0.5, Clock::duration::zero()},
               {0.25, 250us},
               {110, 110ms}};
  for (const auto& c : cases) EXPECT_EQ(midi_out::delay_of(c.ms), c.want) << c.ms;

  // A clamped message is still sent when its (clamped) instant comes.
  auto world = std::make_shared<World>();
  World& w = *world;
  midi_out::Scheduler s(fake(world));
  select(s, "port");
  const auto t0 = w.time();
  midi_out::Send send;
  send.messages.emplace_back(t0 + midi_out::delay_of(1e300), Bytes{0xF8});
  s.handle(std::move(send));
  EXPECT_EQ(s.pump(), 24h);
  w.set(t0 + 24h - 1ns);
  s.pump();
  EXPECT_EQ(s.pending(), 1u);
  w.set(t0 + 24h);
  s.pump();
  EXPECT_EQ(w.seen().back(), "1: 248");
}

TEST(Scheduler, SelectDropsThePendingAndReopensTheSameName) {
  auto world = std::make_shared<World>();
  World& w = *world;
  midi_out::Scheduler s(fake(world));
  select(s, "port");
  const auto t0 = w.time();
  s.handle(batch(t0, {{10, 1}, {20, 2}}));
  EXPECT_EQ(select(s, "port"), std::nullopt);
  EXPECT_EQ(s.pending(), 0u);
  w.set(t0 + 1h);
  s.pump();
  // The old sink is closed before the new one opens; nothing queued survives.
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"open 1", "close 1", "open 2"}));
  EXPECT_EQ(w.log, (std::vector<std::string>{"select 'port': ok", "select 'port': ok"}));
}

TEST(Scheduler, BuiltinEmptyAndFailuresLeaveNoSink) {
  auto world = std::make_shared<World>();
  World& w = *world;
  midi_out::Scheduler s(fake(world));
  struct Case {
    std::string name;
    midi_out::SelectResult answer;
    std::string line;
  } cases[] = {{"builtin", std::nullopt, "select 'builtin': ok"},
               {"", std::nullopt, "select '': ok"},
               {"system", "new_fluid_audio_driver failed: -1", "select 'system': new_fluid_audio_driver failed: -1"},
               {"gone", "MIDI output \"gone\" not found", "select 'gone': MIDI output \"gone\" not found"},
               {"throws", "the library threw", "select 'throws': the library threw"},
               {"Builtin", std::nullopt, "select 'Builtin': ok"}};  // a port name: case matters
  for (const auto& c : cases) {
    select(s, "port");
    s.handle(batch(w.time(), {{5, 9}}));
    EXPECT_EQ(select(s, c.name), c.answer) << c.name;
    EXPECT_EQ(s.pending(), 0u) << c.name;
    EXPECT_EQ(w.log.back(), c.line);
    EXPECT_EQ(s.has_sink(), c.name == "Builtin") << c.name;
  }
}

TEST(Scheduler, WithoutASinkDueMessagesAreDiscarded) {
  auto world = std::make_shared<World>();
  World& w = *world;
  midi_out::Scheduler s(fake(world));
  const auto t0 = w.time();
  s.handle(batch(t0, {{0, 1}, {50, 2}}));
  s.pump();
  EXPECT_EQ(s.pending(), 1u);  // the first fell due and went nowhere
  w.set(t0 + 50ms);
  s.pump();
  EXPECT_EQ(s.pending(), 0u);
  EXPECT_EQ(s.pump(), midi_out::Scheduler::kIdleWait);
  EXPECT_TRUE(w.seen().empty());
}

TEST(Scheduler, PanicEmptiesTheQueueAndSilencesEveryChannelAtOnce) {
  auto world = std::make_shared<World>();
  World& w = *world;
  midi_out::Scheduler s(fake(world));
  s.handle(batch(w.time(), {{10, 1}}));
  s.handle(midi_out::Panic{});  // no sink: nothing sent, queue still emptied
  EXPECT_EQ(s.pending(), 0u);
  EXPECT_TRUE(w.seen().empty());

  select(s, "port");
  s.handle(batch(w.time(), {{0, 1}, {10, 2}}));
  s.handle(midi_out::Panic{});  // not even the message due now is sent
  EXPECT_EQ(s.pending(), 0u);
  auto seen = w.seen();
  ASSERT_EQ(seen.size(), 33u);
  std::vector<std::string> want{"open 1"};
  for (int ch = 0; ch < 16; ++ch) {
    want.push_back("1: " + std::to_string(0xB0 + ch) + " 123 0");
    want.push_back("1: " + std::to_string(0xB0 + ch) + " 120 0");
  }
  EXPECT_EQ(seen, want);
  EXPECT_EQ(seen[1], "1: 176 123 0");
  EXPECT_EQ(seen.back(), "1: 191 120 0");
}

// A mute or a new speed while the song is queued ahead: the page sends the
// song anew from a place just ahead, and what was queued from there goes.
TEST(Scheduler, AReplacementTakesTheQueueFromItsInstantWithoutGapDoubleOrHangingNote) {
  using Timed = std::vector<std::pair<int, Bytes>>;
  const Bytes on60{0x90, 60, 90}, off60{0x80, 60, 0}, on62{0x90, 62, 90}, off62{0x80, 62, 0}, on64{0x90, 64, 90},
      off64{0x80, 64, 0}, click{0x99, 76, 120}, unclick{0x89, 76, 0}, mute{0xB0, 123, 0};
  // the song as first queued: 60 sounds from 100 to 400, 62 from 300 to 500, 64 from 600 to 700, a click at 150
  const Timed queued{{100, on60}, {150, click}, {210, unclick}, {300, on62}, {400, off60},
                     {500, off62}, {600, on64},  {700, off64}};
  auto text = [](const Bytes& b) {
    std::string t = "1:";
    for (auto x : b) t += " " + std::to_string(x);
    return t;
  };
  struct Case {
    const char* what;
    int received;  // ms, when the replacement reaches the thread
    int from;
    Timed list;
    std::vector<std::pair<int, Bytes>> heard;  // from 100 ms on
  } cases[] = {
      // channel 0 muted: what sounds gets its note-off, nothing new starts
      {"mute", 200, 205, {{205, mute}, {400, off60}, {500, off62}, {700, off64}},
       {{100, on60}, {150, click}, {205, mute}, {210, unclick}, {400, off60}, {500, off62}, {700, off64}}},
      // half the speed: the same notes later; the click queued before the instant is kept
      {"slower", 200, 205, {{600, on62}, {800, off60}, {1000, off62}, {1200, on64}, {1400, off64}},
       {{100, on60}, {150, click}, {210, unclick}, {600, on62}, {800, off60}, {1000, off62}, {1200, on64}, {1400, off64}}},
      // a list that ends no note: the queued note-offs of sounding notes stay, the others go
      {"no note-offs", 200, 205, {{205, mute}}, {{100, on60}, {150, click}, {205, mute}, {210, unclick}, {400, off60}}},
      // the same with 62 queued to start before the instant
      {"starts before", 200, 350, {{350, mute}},
       {{100, on60}, {150, click}, {210, unclick}, {300, on62}, {350, mute}, {400, off60}, {500, off62}}},
      // the click started before the instant and ends after it: its note-off stays
      {"click ends after", 180, 200, {{300, on62}, {400, off60}, {500, off62}, {600, on64}, {700, off64}},
       {{100, on60}, {150, click}, {210, unclick}, {300, on62}, {400, off60}, {500, off62}, {600, on64}, {700, off64}}},
      // came late, past its instant: 62 already started, and is not started twice
      {"late", 320, 250, {{300, on62}, {400, off60}, {500, off62}, {600, on64}, {700, off64}},
       {{100, on60}, {150, click}, {210, unclick}, {300, on62}, {400, off60}, {500, off62}, {600, on64}, {700, off64}}},
      // 64, not sent yet, is moved to before now: it starts at once instead of never
      {"moved before now", 598, 500, {{590, on64}, {700, off64}},
       {{100, on60}, {150, click}, {210, unclick}, {300, on62}, {400, off60}, {500, off62}, {598, on64}, {700, off64}}},
  };
  for (const auto& c : cases) {
    auto world = std::make_shared<World>();
    World& w = *world;
    midi_out::Scheduler s(fake(world));
    ASSERT_EQ(select(s, "port"), std::nullopt);
    const auto t0 = w.time();
    auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    midi_out::Send first;
    for (const auto& [ms, b] : queued) first.messages.emplace_back(at(ms), b);
    s.handle(std::move(first));
    std::vector<std::pair<int, std::string>> heard;
    std::size_t seen = 1;  // past "open 1"
    auto run_to = [&](int ms) {
      for (int t = 100; t <= ms; ++t) {
        w.set(at(t));
        s.pump();
        const auto now = w.seen();
        for (; seen < now.size(); ++seen) heard.emplace_back(t, now[seen]);
      }
    };
    run_to(c.received);
    midi_out::Send replacement;
    replacement.from = at(c.from);
    for (const auto& [ms, b] : c.list) replacement.messages.emplace_back(at(ms), b);
    s.handle(std::move(replacement));
    for (int t = c.received; t <= 1500; t += 1) {
      w.set(at(t));
      s.pump();
      const auto now = w.seen();
      for (; seen < now.size(); ++seen) heard.emplace_back(t, now[seen]);
    }
    std::vector<std::pair<int, std::string>> want;
    for (const auto& [ms, b] : c.heard) want.emplace_back(ms, text(b));
    EXPECT_EQ(heard, want) << c.what;
    EXPECT_EQ(s.pending(), 0u) << c.what;
  }
}

TEST(Scheduler, ASlowSelectTimesOutYetStillTakesEffect) {
  auto world = std::make_shared<World>();
  World& w = *world;
  w.open_delay_ms = 300;
  midi_out::MidiOut midi = midi_out::MidiOut::start(fake(world));
  EXPECT_EQ(midi_out::midi_select(midi, "slow", 20ms), std::string("timed out waiting on channel"));
  ASSERT_TRUE(eventually([&] { return w.seen() == std::vector<std::string>{"open 1"}; }));
  // The thread goes on serving: the sink it opened after the time-out is current.
  w.open_delay_ms = 0;
  midi_out::midi_send(midi, {{0, {0xC0, 5}}}, w.time());
  ASSERT_TRUE(eventually([&] { return w.seen().size() == 2; }));
  EXPECT_EQ(w.seen().back(), "1: 192 5");
}

TEST(Scheduler, AnOutputThatWentAwayIsDroppedAndToldOnceWhateverComesNext) {
  struct Case {
    std::string next;  // what the thread does after the loss
    std::vector<std::string> seen;
  } cases[] = {
      {"pump", {"open 1", msg(1, 1), "close 1"}},
      {"send", {"open 1", msg(1, 1), "close 1"}},
      // no silencing into the dead output
      {"panic", {"open 1", msg(1, 1), "close 1"}},
      {"select", {"open 1", msg(1, 1), "close 1", "open 2"}},
  };
  for (const auto& c : cases) {
    auto world = std::make_shared<World>();
    World& w = *world;
    midi_out::Scheduler s(fake(world));
    std::vector<std::string> told;
    s.handle(midi_out::OnLost{[&](const std::string& name) { told.push_back(name); }});
    ASSERT_EQ(select(s, "qv:in"), std::nullopt);
    const auto t0 = w.time();
    s.handle(batch(t0, {{0, 1}, {10, 2}}));
    s.pump();
    w.gone_sink = 1;
    w.set(t0 + 10ms);  // the second message falls due after the loss
    if (c.next == "pump") s.pump();
    if (c.next == "send") s.handle(batch(w.time(), {{0, 3}}));
    if (c.next == "panic") s.handle(midi_out::Panic{});
    if (c.next == "select") {
      EXPECT_EQ(select(s, "qv:in"), std::nullopt);
    }
    s.pump();
    EXPECT_EQ(w.seen(), c.seen) << c.next;
    EXPECT_EQ(told, std::vector<std::string>{"qv:in"}) << c.next;
    EXPECT_EQ(s.pending(), 0u) << c.next;
    EXPECT_EQ(s.has_sink(), c.next == "select") << c.next;
    EXPECT_EQ(w.log.back(), c.next == "select" ? "select 'qv:in': ok" : "output 'qv:in' is gone") << c.next;
  }
}

TEST(Scheduler, TheThreadTellsTheLatestListenerOfALoss) {
  auto world = std::make_shared<World>();
  World& w = *world;
  midi_out::MidiOut midi = midi_out::MidiOut::start(fake(world));
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> names;
  };
  auto first = std::make_shared<Heard>(), second = std::make_shared<Heard>();
  auto listen = [](std::shared_ptr<Heard> h) {
    return [h](const std::string& name) {
      std::lock_guard lock(h->mutex);
      h->names.push_back(name);
    };
  };
  midi_out::midi_on_lost(midi, listen(first));
  midi_out::midi_on_lost(midi, listen(second));
  ASSERT_EQ(midi_out::midi_select(midi, "qv:in"), std::nullopt);
  w.gone_sink = 1;
  midi_out::midi_send(midi, {{0, {0x90, 1, 1}}}, w.time());  // the next batch of a playback
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(second->mutex);
    return !second->names.empty();
  }));
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"open 1", "close 1"}));
  std::lock_guard lock(second->mutex);
  EXPECT_EQ(second->names, std::vector<std::string>{"qv:in"});
  std::lock_guard lock1(first->mutex);
  EXPECT_TRUE(first->names.empty());
}
