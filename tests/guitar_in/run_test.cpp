// Listening runs over the fake backend: the capture thread's choices and
// failures, the capture callback, the analysis thread's events and the WAV
// replay.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "diag/log.hpp"
#include "events.hpp"
#include "fake_audio.hpp"
#include "fixtures.hpp"
#include "guitar_in/input.hpp"
#include "guitar_in/monitor.hpp"
#include "guitar_in/shared.hpp"

using namespace std::chrono_literals;
using guitar_in::analyzer::Settings;

namespace {

// The static initializer runs on the first call only, so one log in a directory named after the
// process id serves all the tests here. Lines of earlier tests therefore stay in it, and a check
// has to take the newest lines or look for a text that only its own test produces.
std::filesystem::path log_dir() {
  static const auto dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("qv-run-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    diag::LOG.open({d});
    return d;
  }();
  return dir;
}

// GoogleTest builds a new fixture for each test, so backend, state and events start fresh, while
// the log and the monitor's SHARED state carry over from test to test.
struct Run : ::testing::Test {
  std::shared_ptr<fake::FakeBackend> backend = fake::FakeBackend::standard();
  guitar_in::GuitarIn state;
  std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
  void SetUp() override {
    log_dir();
    guitar_in::audio::set_backend(backend);
  }
  void TearDown() override {
    guitar_in::stop(state);
    // The runs' threads are detached: each started one is let end here, so
    // that none logs into the next test or past the process's end. A wait,
    // not a check: a start whose analysis was refused never ends.
    (void)events->wait_for("ended", std::chrono::seconds(2), events->of("started").size());
    // The fake backend is taken away last, after the stop and the wait, so that a run still
    // winding down does not lose it halfway.
    guitar_in::audio::set_backend(nullptr);
  }
  // Gives nullopt when the run started and otherwise the text of the failure. Without a device the
  // backend's default input is used.
  std::optional<std::string> start(std::optional<std::string> device = std::nullopt, std::uint16_t channel = 0,
                                   std::optional<bool> low_latency = std::nullopt) {
    return guitar_in::input_start(state, device, channel, low_latency, fixtures::guitar_settings(), events->sink());
  }
};

}  // namespace

// Reads the whole log again on each call and keeps the lines containing the plain substring,
// oldest first, so back() is the newest match. Without a log file the result is empty.
std::vector<std::string> log_lines(const std::string& part) {
  std::vector<std::string> out;
  auto file = diag::LOG.file();
  if (!file) return out;
  std::ifstream in(*file);
  for (std::string l; std::getline(in, l);)
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

// The fixed sizes expected here fit a wish for 128 frames clamped into the driver's range:
// 256..4096 gives 256, 16..512 gives 128 and 32..64 gives 64. Without low latency, or without a
// usable range, no fixed size is asked for.
TEST_F(Run, OpensTheDeviceWithTheBufferItAsksFor) {
  struct Case {
    std::optional<bool> low_latency;
    std::optional<guitar_in::audio::BufferRange> range;
    bool fail_fixed;
    std::optional<std::uint32_t> built;  // the buffer of the stream that plays
    // Only a part of the newest stream line, so most cases leave out the driver's range that
    // follows the buffer.
    const char* logged;
  };
  const Case cases[] = {
      {true, guitar_in::audio::BufferRange{256, 4096}, false, 256, "buffer Fixed(256) (driver allows Range { min: 256, max: 4096 })"},
      {true, guitar_in::audio::BufferRange{16, 512}, false, 128, "buffer Fixed(128)"},
      {true, guitar_in::audio::BufferRange{32, 64}, false, 64, "buffer Fixed(64)"},
      {true, std::nullopt, false, std::nullopt, "buffer Default (driver allows Unknown)"},
      {std::nullopt, guitar_in::audio::BufferRange{16, 512}, false, std::nullopt, "buffer Default"},
      // An empty range counts as none.
      {true, guitar_in::audio::BufferRange{512, 256}, false, std::nullopt, "buffer Default"},
      // The fixed build fails: a second, default one plays.
      {true, guitar_in::audio::BufferRange{16, 512}, true, std::nullopt, "buffer Default"},
  };
  for (const auto& c : cases) {
    backend->in_config.buffer = c.range;
    backend->fail_fixed = c.fail_fixed;
    // Cleared for each case so that the count below covers this start alone. A refused fixed build
    // is recorded too, which makes two entries with the playing stream last.
    backend->streams->inputs_built.clear();
    ASSERT_EQ(start(std::nullopt, 0, c.low_latency), std::nullopt);
    EXPECT_EQ(backend->streams->inputs_built.back().fixed_frames, c.built);
    EXPECT_EQ(backend->streams->inputs_built.size(), c.fail_fixed ? 2u : 1u);
    auto lines = log_lines("[input] stream F32 48000 ");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
  }
  ASSERT_TRUE(events->wait_for("started"));
  // All the cases write into the same events, so the first entry belongs to the first run. It
  // carries the display name "Mic", not the id "fake:Mic".
  EXPECT_EQ(events->of("started")[0].dump(), R"({"kind":"started","device":"Mic","sampleRate":48000.0,"channels":2})");
}

// Each fault set in the backend stays until it is undone, so the default device, the format and
// the play error are put back before the next case. Otherwise an earlier fault could answer in
// place of the one under test.
TEST_F(Run, FailuresOfOpeningAreTheAnswer) {
  EXPECT_EQ(start("nocolon"), "Unknown input nocolon: no colon in 'nocolon'");
  EXPECT_EQ(start("fake:Gone"), "The audio input is not connected");
  EXPECT_EQ(start("fake:Speakers"), "The audio input is not connected");  // cannot capture
  backend->def_in.reset();
  EXPECT_EQ(start(), "The audio input is not connected");
  backend->def_in = "fake:Mic";
  backend->in_config.format = guitar_in::audio::Format::Other;
  backend->in_config.format_name = "i24";
  EXPECT_EQ(start(), "Unsupported sample format i24");
  backend->in_config.format = guitar_in::audio::Format::F32;
  // This fault comes after the stream has been built, so it is the case where a failed start has a
  // stream to dispose of; the count of living streams at the end covers it.
  backend->play_error = "device refused to start";
  EXPECT_EQ(start(), "device refused to start");
  backend->play_error.reset();
  backend->config_error = "no configuration";
  EXPECT_EQ(start(), "no configuration");
  EXPECT_FALSE(log_lines("[input] start failed: no configuration").empty());
  EXPECT_EQ(state.running, nullptr);
  EXPECT_TRUE(events->kinds().empty());  // nothing reaches the page on a failed start
  // Every stream of a failed start is gone.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(backend->streams->input_streams_alive, 0);
}

// The samples are interleaved stereo: the first block holds the frames (0.1, 0.5), (0.2, NaN) and
// (0.3, 0.7), of which the second channel gives 0.5, NaN and 0.7. The second block adds 0.25.
TEST_F(Run, CaptureTakesOneChannelAndCountsPositions) {
  ASSERT_EQ(start(std::nullopt, 5), std::nullopt);  // channel 5 of 2: the second
  backend->capture(std::vector<float>{0.1f, 0.5f, 0.2f, NAN, 0.3f, 0.7f}, 2.0);
  backend->capture(std::vector<float>{0.0f, 0.25f}, 5000.0);  // a lag of 1 s or more counts as none
  // The block size counts frames, not samples: the last block had two samples in two channels,
  // hence 1. It is read without a wait, so capture() must have run the callback by the time it
  // returns.
  EXPECT_EQ(guitar_in::monitor::SHARED.in_block.load(), 1u);
  EXPECT_EQ(guitar_in::monitor::SHARED.in_rate.load(), 48000.0f);
  // The blocks reach the capture file as the analysis hears them.
  guitar_in::stop(state);
  ASSERT_TRUE(events->wait_for("ended"));
  // Earlier tests' runs record too: one of the files is this run's.
  const std::vector<float> expected = {0.5f, 0.0f, 0.7f, 0.25f};  // NaN became 0
  bool found = false;
  for (const auto& line : log_lines("[input] recording to ")) {
    // 13 is the length of "recording to ", so the rest of the line is the path.
    const std::string path = line.substr(line.find("recording to ") + 13);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) continue;  // another run's file, still being written
    // Room for 8 samples where 4 are expected: the vector shrinks to what was read, so a recording
    // that is too long compares unequal instead of being cut to a match.
    std::vector<float> got(8);
    got.resize(static_cast<std::size_t>(sf_read_float(f, got.data(), 8)));
    sf_close(f);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 48000);
    found = found || got == expected;
  }
  EXPECT_TRUE(found);
}

// The count passed in is of samples over all channels, not of frames. The same output vector
// serves every call, so each call must replace its contents rather than append.
TEST(Convert, TakeChannelOfEachFormat) {
  using guitar_in::audio::Format;
  std::vector<float> out;
  const std::vector<std::uint16_t> u16 = {0, 32768, 65535};
  // Unsigned samples are centred on 32768: 0 becomes -1, 32768 becomes 0 and 65535 becomes
  // 32767/32768.
  guitar_in::take_channel(u16.data(), 3, Format::U16, 1, 0, out);
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));
  const std::vector<std::int8_t> i8 = {-128, 1, 64, 2, 127};  // last frame short: no channel 1
  guitar_in::take_channel(i8.data(), 5, Format::I8, 2, 1, out);
  EXPECT_EQ(out, (std::vector<float>{1.0f / 128, 2.0f / 128}));
  const std::vector<std::int32_t> i32 = {INT32_MIN, INT32_MAX};
  guitar_in::take_channel(i32.data(), 2, Format::I32, 1, 0, out);
  // INT32_MAX / 2^31 lies just below 1, but a float's 24 significant bits cannot hold the
  // difference, so it rounds to exactly 1.
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 1.0f}));
  const std::vector<std::int16_t> i16 = {-32768, 16384};
  guitar_in::take_channel(i16.data(), 2, Format::I16, 1, 0, out);
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f}));
}

TEST_F(Run, StreamErrorsEndTheAnalysisOnceWarningsOnlyLog) {
  ASSERT_EQ(start(), std::nullopt);
  using guitar_in::audio::ErrorKind;
  // An xrun without a message of its own is logged under a general text, which the end of the test
  // looks for.
  backend->stream_error({ErrorKind::Xrun, std::nullopt});
  backend->stream_error({ErrorKind::Warning, std::string("a passing notice")});
  backend->capture(std::vector<float>(512, 0.01f));
  // A wait that is meant to run out: neither the xrun nor the warning may reach the events as an
  // error within 200 ms.
  EXPECT_FALSE(events->wait_for("error", 200ms));
  // A dead server: one fatal error, then a flood of the same.
  for (int i = 0; i < 1000; ++i)
    backend->stream_error({ErrorKind::HostUnavailable, std::string("audio read error, Connection terminated.")});
  ASSERT_TRUE(events->wait_for("ended"));
  const auto kinds = events->kinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.back(), "ended");
  // The error comes directly before "ended", so a listener learns the reason before the run is
  // over.
  EXPECT_EQ(kinds[kinds.size() - 2], "error");
  EXPECT_EQ(events->of("error").size(), 1u);
  EXPECT_EQ(events->of("error")[0]["message"], "audio read error, Connection terminated.");
  EXPECT_EQ(log_lines("[input] failed: audio read error, Connection terminated.").size(), 1u);
  EXPECT_FALSE(log_lines("[input] A buffer underrun or overrun occurred.").empty());
  // The stream stays until the next stop.
  EXPECT_EQ(backend->streams->input_streams_alive, 1);
  guitar_in::stop(state);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(backend->streams->input_streams_alive, 0);
}

// Silence is measured in captured frames, not by the clock: a block of 4800 frames is 0.1 s at
// 48000, so 30 blocks make exactly 3 s at once and only the 31st passes the limit. Negative zero
// equals zero and counts as silence.
TEST_F(Run, SilenceIsReportedOnceAfterThreeSeconds) {
  ASSERT_EQ(start(), std::nullopt);
  const std::vector<float> zeros(2 * 4800, -0.0f);  // 0.1 s of stereo -0.0
  for (int i = 0; i < 30; ++i) backend->capture(zeros);
  EXPECT_FALSE(events->wait_for("error", 300ms));  // exactly 3 s: not above
  backend->capture(zeros);
  ASSERT_TRUE(events->wait_for("error"));
  // Four more seconds of silence must not bring a second report. The run is ended before the
  // errors are counted, so a late one would be among them.
  for (int i = 0; i < 40; ++i) backend->capture(zeros);
  guitar_in::stop(state);
  ASSERT_TRUE(events->wait_for("ended"));
  ASSERT_EQ(events->of("error").size(), 1u);
  EXPECT_EQ(events->of("error")[0]["message"], guitar_in::kSilenceText);
  EXPECT_EQ(log_lines(guitar_in::kSilenceLog).size(), 1u);
}

// There is no loudness threshold: a single sample of 1e-9 on the picked channel is enough, and the
// 4 s of zeros after it stay unreported for the rest of the run.
TEST_F(Run, OneSoundingSampleDisarmsTheSilenceCheck) {
  ASSERT_EQ(start(), std::nullopt);
  std::vector<float> block(2 * 4800, 0.0f);
  block[2] = 1e-9f;  // channel 0 of the second frame
  backend->capture(block);
  block[2] = 0.0f;
  for (int i = 0; i < 40; ++i) backend->capture(block);
  guitar_in::stop(state);
  ASSERT_TRUE(events->wait_for("ended"));
  EXPECT_TRUE(events->of("error").empty());
}

TEST_F(Run, RestartStopsTheOldRunFirst) {
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_EQ(start(std::string("fake:Mic"), 1, true), std::nullopt);
  ASSERT_TRUE(events->wait_for("ended"));  // the first run's end
  auto lines = log_lines("[input] ");
  std::vector<std::string> tail;
  for (const auto& l : lines)
    if (l.find("] stop") != std::string::npos || l.find("] start device=") != std::string::npos) tail.push_back(l);
  // At least the first start, the stop and the second start. Earlier tests' lines may come before
  // them, so only the last two are compared.
  ASSERT_GE(tail.size(), 3u);
  EXPECT_NE(tail[tail.size() - 2].find("] stop"), std::string::npos);
  EXPECT_NE(tail.back().find("start device=Some(\"fake:Mic\") channel=1 low_latency=Some(true) Settings { low_midi: 40.0"),
            std::string::npos)
      << tail.back();
  // Nothing runs: stop and settings write no line.
  guitar_in::stop(state);
  // Both runs report to the same events, so two ends are awaited. A line logged late by the second
  // run would otherwise spoil the count taken next.
  ASSERT_TRUE(events->wait_for("ended", 10s, 2));  // the second run has logged its end
  const auto before = log_lines("[input] ").size();
  guitar_in::stop(state);
  guitar_in::input_settings(state, fixtures::guitar_settings());
  EXPECT_EQ(log_lines("[input] ").size(), before);
}

TEST_F(Run, DeviceListWithDefaultsAndFallbacks) {
  backend->listed.push_back({"fake:Line", std::nullopt, "Line (display)", true, true});
  // The result holds either the list (index 0) or an error text (index 1). Speakers, which cannot
  // capture, is not among the two inputs.
  auto list = std::get<0>(guitar_in::audio_inputs());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(guitar_in::to_json(list[0]), R"({"id":"fake:Mic","name":"Mic","channels":2,"isDefault":true})");
  // The delimiter j is needed because the text itself contains a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  EXPECT_EQ(guitar_in::to_json(list[1]), R"j({"id":"fake:Line","name":"Line (display)","channels":2,"isDefault":false})j");
  // A device whose configuration cannot be read stays in the list and is shown with one channel.
  backend->config_error = "unreadable";
  backend->def_in.reset();
  list = std::get<0>(guitar_in::audio_inputs());
  EXPECT_EQ(list[0].channels, 1);
  EXPECT_FALSE(list[0].is_default);
  backend->list_error = "no devices today";
  EXPECT_EQ(std::get<1>(guitar_in::audio_inputs()), "no devices today");
}

// The default input is removed only once the monitor plays, so the start fails for want of a
// device and must still have silenced the monitor.
TEST_F(Run, StartsStopTheMonitorEvenWhenTheyFail) {
  ASSERT_EQ(guitar_in::monitor::monitor_set(true, std::nullopt, 0.0f, guitar_in::monitor::Tone::Dry), std::nullopt);
  EXPECT_TRUE(guitar_in::monitor::SHARED.playing());
  backend->def_in.reset();
  EXPECT_EQ(start(), "The audio input is not connected");
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(guitar_in::monitor::SHARED.playing());
  EXPECT_EQ(backend->streams->output_streams_alive, 0);
}

TEST_F(Run, ThreadsTheSystemRefusesAreTheAnswer) {
  // The wording of a system error depends on the platform, so the expected text is built from the
  // same error code instead of being written out.
  const std::string refused = std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();
  guitar_in::refuse_next_thread("guitar-in-stream");
  EXPECT_EQ(start(), refused);
  // This has to be checked before the second refusal, which gives the same text but does log a
  // failed start.
  EXPECT_TRUE(log_lines("start failed: " + refused).empty());
  // Without its analysis the run cannot report anything: the start fails
  // and the opened stream is closed again.
  guitar_in::refuse_next_thread("guitar-in-analysis");
  EXPECT_EQ(start(), refused);
  EXPECT_EQ(state.running, nullptr);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(backend->streams->input_streams_alive, 0);
  EXPECT_FALSE(log_lines("[input] start failed: " + refused).empty());
  // The monitor says the same.
  guitar_in::refuse_next_thread("guitar-monitor");
  EXPECT_EQ(guitar_in::monitor::monitor_set(true, std::nullopt, 0.0f, guitar_in::monitor::Tone::Dry), refused);
  EXPECT_FALSE(guitar_in::monitor::SHARED.playing());
}
