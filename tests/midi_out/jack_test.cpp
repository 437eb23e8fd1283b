// MIDI ports and the system synthesiser on a real JACK dummy server, which
// tests/midi_out/with_jack.sh starts before this program and stops after.
// A virtual input port of the test's own stands in for a MIDI device.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "diag/log.hpp"
#include "midi_out/dls.hpp"
#include "midi_out/midi_out.hpp"
#include "midi_out/ports.hpp"
#include "jack_input.hpp"

using namespace std::chrono_literals;
using midi_out::Bytes;
using midi_out::Clock;

namespace {

// Into QUORVALIN_TEST_LOG_DIR, which with_jack.sh prints when a test fails;
// opened once the tests run, after the log itself has been constructed.
struct OpenLog : ::testing::Environment {
  void SetUp() override { diag::init(); }
};
[[maybe_unused]] const auto* const kOpenLog = ::testing::AddGlobalTestEnvironment(new OpenLog);

// A JACK MIDI input that keeps what arrives and the instant of its frame.
struct Probe {
  explicit Probe(const std::string& client, const std::string& port = "in")
      : in(client, port, [this](const qv_test::JackInput::Message& m) {
          std::lock_guard lock(mutex);
          got.emplace_back(m.at, m.bytes);
        }) {
    name = in.name();
  }
  std::vector<std::pair<Clock::time_point, Bytes>> wait_for(std::size_t n, Clock::duration limit = 10s) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (got.size() >= n || Clock::now() > deadline) return std::exchange(got, {});
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  std::string name;
  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, Bytes>> got;
  qv_test::JackInput in;  // last: it is stopped before what it fills goes
};

// The JACK graph as another client sees it.
struct Graph {
  Graph() : client(jack_client_open("qv-graph", JackNoStartServer, nullptr)) {}
  ~Graph() {
    if (client) jack_client_close(client);
  }
  bool has_port(const char* name) { return jack_port_by_name(client, name) != nullptr; }
  bool connected(const char* a, const char* b) {
    jack_port_t* p = jack_port_by_name(client, a);
    return p && jack_port_connected_to(p, b);
  }
  std::size_t ports_matching(const char* pattern) {
    const char** names = jack_get_ports(client, pattern, nullptr, 0);
    std::size_t n = 0;
    while (names && names[n]) ++n;
    jack_free(names);
    return n;
  }
  jack_client_t* client;
};

constexpr const char* kOurPort = "Quorvalin:quorvalin-out";

// Another client sees a change of the graph only once the server has
// passed it on, which on a busy machine takes a while.
template <class F>
bool eventually(F holds) {
  const auto deadline = Clock::now() + 5s;
  while (!holds()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

bool contains(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

}  // namespace

TEST(JackPorts, ListedAndOpenedByExactName) {
  ASSERT_TRUE(midi_out::jack_running());
  Graph graph;
  ASSERT_NE(graph.client, nullptr);
  Probe probe("qv-probe");
  const auto outputs = midi_out::midi_outputs();
  EXPECT_TRUE(outputs.system);
  EXPECT_TRUE(contains(outputs.ports, probe.name)) << midi_out::outputs_json(outputs);
  EXPECT_FALSE(contains(outputs.ports, kOurPort));  // nothing of ours while no port is open

  struct Case {
    std::string name;
    std::string error;
  } refused[] = {{"qv-probe:IN", "MIDI output \"qv-probe:IN\" not found"},
                 {"qv-probe:i", "MIDI output \"qv-probe:i\" not found"},
                 {"qv-probe:in ", "MIDI output \"qv-probe:in \" not found"}};
  for (const auto& c : refused) {
    auto opened = midi_out::open_port(c.name);
    EXPECT_EQ(opened.sink, nullptr);
    EXPECT_EQ(opened.error, c.error);
  }

  {
    auto opened = midi_out::open_port(probe.name);
    ASSERT_NE(opened.sink, nullptr) << opened.error.value_or("");
    EXPECT_TRUE(eventually([&] { return graph.connected(kOurPort, probe.name.c_str()); }));
  }
  EXPECT_TRUE(eventually([&] { return !graph.has_port(kOurPort); }));  // released with the sink
}

TEST(JackPorts, APortGoneSinceTheListingIsNotFound) {
  std::string name;
  {
    Probe passing("qv-passing");
    name = passing.name;
    EXPECT_TRUE(contains(midi_out::midi_outputs().ports, name));
  }
  auto opened = midi_out::open_port(name);
  EXPECT_EQ(opened.sink, nullptr);
  EXPECT_EQ(opened.error, "MIDI output \"qv-passing:in\" not found");
}

TEST(JackPorts, TheThreadDeliversExactBytesNoEarlierThanDue) {
  Probe probe("qv-timed");
  Graph graph;
  auto midi = midi_out::MidiOut::start();
  ASSERT_EQ(midi_out::midi_select(midi, probe.name), std::nullopt);
  EXPECT_TRUE(eventually([&] { return graph.connected(kOurPort, probe.name.c_str()); }));

  const midi_out::TimedList list = {{40, {0x80, 60, 0}},      {0, {0x90, 60, 100}}, {20, {0xB0, 7, 90}},
                                    {20, {0xE0, 0, 64}},      {-5, {0xC0, 25}},     {60, {0x90, 64, 1}},
                                    {60, {0xF0, 0x7E, 0xF7}}};
  const auto t0 = Clock::now();  // the host reads its clock after this
  midi_out::midi_send(midi, list);
  const auto got = probe.wait_for(7);
  const std::vector<std::size_t> order = {1, 4, 2, 3, 0, 5, 6};
  ASSERT_EQ(got.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& [delay, bytes] = list[order[i]];
    EXPECT_EQ(got[i].second, bytes) << i;
    EXPECT_GE(got[i].first, t0 + midi_out::delay_of(delay)) << "message " << i << " came early";
  }

  midi_out::midi_send(midi, {{300, {0x90, 70, 100}}});
  midi_out::midi_panic(midi);  // also drops the one still pending
  const auto silenced = probe.wait_for(32);
  ASSERT_EQ(silenced.size(), 32u);
  EXPECT_TRUE(probe.wait_for(1, 600ms).empty());
  for (int ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(silenced[2 * ch].second, (Bytes{std::uint8_t(0xB0 + ch), 123, 0}));
    EXPECT_EQ(silenced[2 * ch + 1].second, (Bytes{std::uint8_t(0xB0 + ch), 120, 0}));
  }

  ASSERT_EQ(midi_out::midi_select(midi, "builtin"), std::nullopt);
  EXPECT_TRUE(eventually([&] { return !graph.has_port(kOurPort); }));
}

TEST(JackSynth, SystemOpensAFreshDriverEachSelectOnTheKeptSynth) {
  Graph graph;
  std::string error;
  auto engine = midi_out::dls::Engine::load({}, error);
  ASSERT_TRUE(engine) << error;
  const auto before = graph.ports_matching("^fluidsynth");
  int voices = -1;
  for (int round = 0; round < 2; ++round) {
    auto opened = midi_out::dls::DlsSynth::open(*engine, {"jack"});
    ASSERT_NE(opened.sink, nullptr) << opened.error.value_or("");
    EXPECT_TRUE(eventually([&] { return graph.ports_matching("^fluidsynth") > before; }));
    const std::uint8_t note[] = {0x90, 60, 100};
    opened.sink->send(note);
    std::this_thread::sleep_for(50ms);
    // The second round hears its own note only: the first was silenced
    // when its driver was released.
    const int now = fluid_synth_get_active_voice_count(engine->synth());
    EXPECT_GT(now, 0);
    if (round == 1) {
      EXPECT_EQ(now, voices);
    }
    voices = now;
    opened.sink.reset();
    EXPECT_TRUE(eventually([&] { return graph.ports_matching("^fluidsynth") == before; }));  // the driver is gone
  }

  // Idle, the driver stops, but not under a sounding voice; messages start it again.
  {
    auto opened = midi_out::dls::DlsSynth::open(*engine, {"jack"});
    ASSERT_NE(opened.sink, nullptr) << opened.error.value_or("");
    auto& synth = static_cast<midi_out::dls::DlsSynth&>(*opened.sink);
    const std::uint8_t note[] = {0x90, 60, 100};
    const std::uint8_t silence[] = {0xB0, 120, 0};
    opened.sink->send(note);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(opened.sink->rest());
    EXPECT_TRUE(synth.running());
    opened.sink->send(silence);
    EXPECT_TRUE(eventually([&] { return fluid_synth_get_active_voice_count(engine->synth()) == 0; }));
    EXPECT_TRUE(opened.sink->rest());
    EXPECT_FALSE(synth.running());
    EXPECT_TRUE(eventually([&] { return graph.ports_matching("^fluidsynth") == before; }));
    opened.sink->wake();
    EXPECT_TRUE(synth.running());
    EXPECT_TRUE(eventually([&] { return graph.ports_matching("^fluidsynth") > before; }));
    opened.sink->send(note);
    std::this_thread::sleep_for(50ms);
    EXPECT_GT(fluid_synth_get_active_voice_count(engine->synth()), 0);
    opened.sink.reset();
    EXPECT_TRUE(eventually([&] { return graph.ports_matching("^fluidsynth") == before; }));
  }

  // Through the thread: PulseAudio is unreachable here, so JACK serves.
  auto midi = midi_out::MidiOut::start();
  EXPECT_EQ(midi_out::midi_select(midi, "system"), std::nullopt);
  EXPECT_TRUE(eventually([&] { return graph.ports_matching("^fluidsynth") > before; }));
  EXPECT_EQ(midi_out::midi_select(midi, "system"), std::nullopt);
  EXPECT_EQ(midi_out::midi_select(midi, "builtin"), std::nullopt);
  EXPECT_TRUE(eventually([&] { return graph.ports_matching("^fluidsynth") == before; }));
}

TEST(JackSynth, ExitingWhileTheSystemSynthesiserPlaysIsClean) {
  // The MIDI thread is detached: at exit it and FluidSynth's audio thread may
  // still be playing through the kept synthesiser, which must outlive them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int run = 0; run < 3; ++run) {
    EXPECT_EXIT(
        {
          auto midi = midi_out::MidiOut::start();
          if (midi_out::midi_select(midi, "system") != std::nullopt) std::_Exit(3);
          midi_out::TimedList notes;
          for (std::uint8_t key = 40; key < 80; ++key) notes.push_back({0.0, {0x90, key, 100}});
          midi_out::midi_send(midi, std::move(notes));
          std::this_thread::sleep_for(150ms);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "run " << run;
  }
}

TEST(JackServerGone, APortWhoseServerEndsIsDroppedToldAndNeverClosedIntoTheDeadClient) {
  const char* pid_text = std::getenv("QUORVALIN_JACKD_PID");
  ASSERT_NE(pid_text, nullptr) << "run through with_jack.sh";
  const pid_t server = static_cast<pid_t>(std::atol(pid_text));
  // The probe's own client dies with the server: it is left, never closed.
  auto* probe = new Probe("qv-gone");
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::string> get() {
      std::lock_guard lock(mutex);
      return names;
    }
  };
  auto heard = std::make_shared<Heard>();
  auto midi = midi_out::MidiOut::start();
  midi_out::midi_on_lost(midi, [heard](const std::string& name) {
    std::lock_guard lock(heard->mutex);
    heard->names.push_back(name);
  });
  ASSERT_EQ(midi_out::midi_select(midi, probe->name), std::nullopt);
  {
    Graph graph;
    ASSERT_TRUE(eventually([&] { return graph.connected(kOurPort, probe->name.c_str()); }));
  }
  midi_out::midi_send(midi, {{0, {0x90, 60, 100}}});
  ASSERT_EQ(probe->wait_for(1).size(), 1u);

  ASSERT_EQ(kill(server, SIGTERM), 0);
  ASSERT_TRUE(eventually([] { return !midi_out::jack_running(); }));
  // Playback goes on: its batches keep coming until the loss is heard.
  EXPECT_TRUE(eventually([&] {
    midi_out::midi_send(midi, {{0, {0x90, 62, 100}}, {5, {0x80, 62, 0}}});
    std::this_thread::sleep_for(20ms);
    return !heard->get().empty();
  }));
  EXPECT_EQ(heard->get(), std::vector<std::string>{probe->name});

  // Then any output is chosen: the thread answers each time, and nothing
  // calls into the dead client.
  for (const std::string& name : {probe->name, std::string("system"), std::string("builtin"), probe->name}) {
    // A client's open against the dead server waits out JACK's own time-out.
    const auto answer = midi_out::midi_select(midi, name, 60s);
    EXPECT_NE(answer, std::optional<std::string>(midi_out::kTimedOut)) << name;
    EXPECT_NE(answer, std::optional<std::string>(midi_out::kThreadGone)) << name;
    if (name == "builtin") {
      EXPECT_EQ(answer, std::nullopt);
    }
    if (name == probe->name) {
      EXPECT_NE(answer, std::nullopt);
    }
  }
  EXPECT_EQ(heard->get().size(), 1u);  // told once
}

TEST(JackServerFrozen, AServerThatNeverAnswersHoldsNoChoiceOfOutputAndIsUsedAgainOnceItAnswers) {
  const char* pid_text = std::getenv("QUORVALIN_JACKD_PID");
  ASSERT_NE(pid_text, nullptr) << "run through with_jack.sh";
  const pid_t server = static_cast<pid_t>(std::atol(pid_text));
  Probe probe("qv-frozen");
  auto midi = midi_out::MidiOut::start();
  ASSERT_EQ(midi_out::midi_select(midi, probe.name), std::nullopt);
  ASSERT_EQ(midi_out::midi_select(midi, "builtin"), std::nullopt);

  // A stopped process keeps its socket: a client's open is taken and never
  // answered.
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server};
  // The open waits out the probe at most; the wait given here is well past it.
  const auto answer = midi_out::midi_select(midi, probe.name, 2 * midi_out::kJackProbeWait);
  EXPECT_NE(answer, std::optional<std::string>(midi_out::kTimedOut));
  EXPECT_NE(answer, std::nullopt);

  ASSERT_EQ(kill(server, SIGCONT), 0);
  EXPECT_TRUE(eventually([] { return midi_out::jack_running(); }));
  EXPECT_TRUE(eventually([&] { return midi_out::midi_select(midi, probe.name) == std::nullopt; }));
  midi_out::midi_send(midi, {{0, {0x90, 64, 100}}});
  const auto got = probe.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, (Bytes{0x90, 64, 100}));
}
