// The guitar input on real software devices: a private PulseAudio server
// with a null sink, driven through the program's own command dispatcher.
// A rendered guitar played into the sink is heard on its monitor source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/dispatcher.hpp"
#include "diag/log.hpp"
#include "events.hpp"
#include "fixtures.hpp"
#include "guitar_in/shared.hpp"
#include "pulse.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The page's side of the channels: every message of channel 7 is an event.
class ChannelOutlet final : public host::Outlet {
 public:
  explicit ChannelOutlet(std::shared_ptr<EventLog> log) : sink_(log->sink()) {}
  // Does nothing: the tests look only at what arrives through send().
  void emit(const std::string&, const std::string&) override {}
  void send(std::uint64_t channel, const std::string& message) override {
    // The number must match the "__channel" value that start() passes as onEvent; messages for
    // other channels are dropped.
    if (channel == 7) sink_(message);
  }

 private:
  guitar_in::EventSink sink_;
};

// Spliced as raw text into the arguments in start(), so it has to stay a complete JSON object.
const char* kSettings = R"({"lowMidi":40,"highMidi":88,"gateDb":-50,"power":"auto"})";

// Gives each test its own server, program state and event log. Members are destroyed in reverse
// order, so the dispatcher goes before the state it was built on, and the pulse member goes last.
struct Devices : ::testing::Test {
  PulseServer pulse;
  std::unique_ptr<app::State> state;
  std::unique_ptr<app::Dispatcher> dispatcher;
  std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
  std::shared_ptr<ChannelOutlet> outlet = std::make_shared<ChannelOutlet>(events);

  void SetUp() override {
    const std::string err = pulse.start();
    // A failure here leaves SetUp() early with dispatcher still null, which is why TearDown()
    // checks it.
    ASSERT_EQ(err, "") << "the test's own PulseAudio server";
    // The log goes into the server's own directory, where the first test later looks for the
    // capture file.
    diag::LOG.open({pulse.dir()});
    state = std::make_unique<app::State>(std::nullopt);
    dispatcher = std::make_unique<app::Dispatcher>(*state, app::HostActions{}, app::program_routes());
  }
  // Stops the input even when a test ended early on a failed assertion, then waits briefly before
  // the members are destroyed.
  void TearDown() override {
    if (dispatcher) serve("input_stop", "{}");
    std::this_thread::sleep_for(100ms);
  }
  // Runs a command as the page would, by name and JSON text. Malformed text makes json::parse
  // throw, which fails the test.
  host::Answer serve(const std::string& name, const std::string& args) {
    return dispatcher->serve(name, json::parse(args), outlet);
  }
  // Asks for the default device (null) and its channel 0; events come back through the outlet into
  // the log. The answer only covers the start itself, so tests also wait for the "started" event.
  host::Answer start(bool low_latency = false) {
    return serve("input_start", std::string(R"({"device":null,"channel":0,"lowLatency":)") +
                                    (low_latency ? "true" : "false") + R"(,"settings":)" + kSettings +
                                    R"(,"onEvent":{"__channel":7}})");
  }
};

std::string write_take(const std::string& dir, const fixtures::Take& take) {
  const std::string path = dir + "/take.wav";
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_TRUE(fixtures::write_wav(path, take));
  return path;
}

}  // namespace

TEST_F(Devices, NotesPlayedIntoTheNullSinkReachTheChannel) {
  ASSERT_TRUE(fixtures::soundfont_available()) << fixtures::soundfont_missing();
  const auto notes = fixtures::melody(45, 72, 6, 3, 0.3, 0.6);
  std::vector<int> keys;
  for (const auto& n : notes) keys.push_back(n.keys[0]);
  const auto wav = write_take(pulse.dir(), fixtures::render_take(26, notes, 48000.0f));

  // The monitor source is listed and is the default input.
  const auto inputs = json::parse(serve("audio_inputs", "{}").text);
  // True only if the source is both present and marked as default, so either fault fails the
  // check, and the dump of all inputs shows which.
  bool listed = false;
  for (const auto& d : inputs)
    if (d["id"] == "pulse:Monitor of Null Output") listed = d["isDefault"] == true;
  EXPECT_TRUE(listed) << inputs.dump();

  const auto answer = start();
  ASSERT_TRUE(answer.ok) << answer.text;
  ASSERT_TRUE(events->wait_for("started"));
  EXPECT_EQ(events->of("started")[0]["device"], "Monitor of Null Output");
  // Lets the capture run for a moment before the take starts, so the first note is not lost at the
  // edge.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(pulse.play(wav), 0);
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(serve("input_stop", "{}").text, "null");
  ASSERT_TRUE(events->wait_for("ended"));

  // Notes without a numeric pitch are left out of heard, but their times must still rise strictly,
  // so two events with equal t fail the test.
  std::vector<int> heard;
  double last = 0;
  for (const auto& n : events->of("note")) {
    if (n["midi"].is_number()) heard.push_back(n["midi"].get<int>());
    EXPECT_GT(n["t"].get<double>(), last);
    last = n["t"].get<double>();
  }
  // Compares the whole sequence: a missing, extra or swapped pitch fails, not just a wrong one.
  EXPECT_EQ(heard, keys);
  EXPECT_EQ(events->kinds().back(), "ended");
  // What was heard went to the capture file beside the log.
  bool captured = false;
  for (const auto& f : std::filesystem::directory_iterator(pulse.dir()))
    if (f.path().filename().string().rfind("input-", 0) == 0) captured = f.file_size() > 48000 * 4;
  EXPECT_TRUE(captured);
}

TEST_F(Devices, AKilledSoundServerEndsTheRunAndTheProgramAnswers) {
  const auto answer = start(true);
  ASSERT_TRUE(answer.ok) << answer.text;
  ASSERT_TRUE(events->wait_for("started"));
  std::this_thread::sleep_for(500ms);
  pulse.kill_server();
  // Allows ten seconds, since the loss of the server has to be noticed by the running capture
  // first.
  ASSERT_TRUE(events->wait_for("ended", 10s));
  std::this_thread::sleep_for(500ms);  // a flood would show up here
  const auto kinds = events->kinds();
  EXPECT_EQ(kinds.back(), "ended");
  // Fatal, because the next check indexes from the end: with one "error" and the "ended" already
  // waited for, kinds holds at least two entries.
  ASSERT_EQ(events->of("error").size(), 1u);
  EXPECT_EQ(kinds[kinds.size() - 2], "error");
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "ended"), 1);
  // Logged once.
  std::ifstream in(*diag::LOG.file());
  int failed = 0;
  // Adds one for each line holding the text, so a message repeated on every retry would push the
  // count past 1.
  for (std::string l; std::getline(in, l);) failed += l.find("[input] failed: ") != std::string::npos;
  EXPECT_EQ(failed, 1);
  // The program keeps answering.
  EXPECT_EQ(serve("monitor_latency", "{}").text, "0.0");
  EXPECT_TRUE(serve("audio_inputs", "{}").ok);
  EXPECT_EQ(serve("input_stop", "{}").text, "null");
  // With the server gone a new start must come back as a refused answer, neither hanging nor
  // claiming success.
  const auto again = start();
  EXPECT_FALSE(again.ok);
}

TEST_F(Devices, MonitorPlaysIntoTheNullSink) {
  const auto outputs = json::parse(serve("audio_outputs", "{}").text);
  bool listed = false;
  for (const auto& d : outputs)
    if (d["id"] == "pulse:Null Output") listed = d["isDefault"] == true;
  EXPECT_TRUE(listed) << outputs.dump();
  ASSERT_TRUE(start(true).ok);
  const auto set = serve("monitor_set", R"({"enabled":true,"output":null,"volumeDb":-40,"tone":"clean"})");
  ASSERT_TRUE(set.ok) << set.text;
  // The position keeps counting from before this test's measurement, so only its growth from here
  // is compared.
  const auto w0 = guitar_in::monitor::SHARED.read_pos.load();
  std::this_thread::sleep_for(1500ms);
  // The render side takes samples out of the ring as the capture puts them in.
  EXPECT_GT(guitar_in::monitor::SHARED.read_pos.load() - w0, 48000u);
  const double latency = std::stod(serve("monitor_latency", "{}").text);
  // The answer is a bare number in milliseconds. The bounds are loose on purpose: zero would mean
  // no running monitor, and anything from 100 up fails.
  EXPECT_GT(latency, 2.0);
  EXPECT_LT(latency, 100.0);
  EXPECT_EQ(serve("monitor_set", R"({"enabled":false,"output":null,"volumeDb":-40,"tone":"clean"})").text, "null");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(serve("monitor_latency", "{}").text, "0.0");
  // An output id that matches no device must be refused with this message, not replaced by the
  // default output.
  EXPECT_EQ(serve("monitor_set", R"({"enabled":true,"output":"pulse:Nowhere","volumeDb":0,"tone":"dry"})").text,
            "The sound output is not connected");
}
