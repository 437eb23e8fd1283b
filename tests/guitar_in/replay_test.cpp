// WAV replay through input_start_file: channel choice, pacing, the events of
// a rendered take, settings replaced live, stop in the middle.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "events.hpp"
#include "fixtures.hpp"
#include "guitar_in/input.hpp"

using namespace std::chrono_literals;
using guitar_in::analyzer::Settings;

namespace {

std::string temp_wav(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("qv-replay-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// A 16-bit file with the given interleaved frames.
std::string write16(const std::string& name, int channels, int rate, const std::vector<short>& samples) {
  const auto path = temp_wav(name);
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  return path;
}

struct Replay : ::testing::Test {
  guitar_in::GuitarIn state;
  std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
  void TearDown() override { guitar_in::stop(state); }
};

}  // namespace

TEST_F(Replay, RenderedTakeGivesItsNotesInOrderAndEndsOnce) {
  ASSERT_TRUE(fixtures::soundfont_available()) << fixtures::soundfont_missing();
  auto notes = fixtures::melody(45, 72, 6, 3, 0.3, 0.6);
  std::vector<int> keys;
  for (const auto& n : notes) keys.push_back(n.keys[0]);
  auto take = fixtures::render_take(26, notes, 48000.0f);  // electric guitar
  const auto path = temp_wav("take.wav");
  ASSERT_TRUE(fixtures::write_wav(path, take));
  const auto t0 = std::chrono::steady_clock::now();
  const double wall0 = guitar_in::wall_ms();
  ASSERT_EQ(guitar_in::input_start_file(state, path, 0, fixtures::guitar_settings(), events->sink()), std::nullopt);
  ASSERT_TRUE(events->wait_for("ended", 20s));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double length = static_cast<double>(take.samples.size()) / 48000.0;
  EXPECT_GT(took, length * 0.9) << "the replay keeps real time";

  std::vector<int> heard;
  double last_t = 0;
  for (const auto& n : events->of("note")) {
    if (!n["midi"].is_null()) heard.push_back(n["midi"].get<int>());
    EXPECT_GE(n["t"].get<double>(), last_t);
    last_t = n["t"].get<double>();
  }
  EXPECT_EQ(heard, keys) << [&] {
    std::string all;
    for (const auto& k : events->of("note")) all += k.dump() + "\n";
    for (const auto& k : events->of("rejected")) all += k.dump() + "\n";
    return all;
  }();
  // Each note's time is its place in the file on the replay's clock: never
  // before it, and spaced as in the file. The replay's clock starts when its
  // thread does, which a busy machine delays, so the first note's distance
  // from the call is bounded only below.
  const auto played = events->of("note");
  const auto first = played.at(0)["t"].get<double>();
  EXPECT_GE(first - wall0, notes[0].at * 1000.0 - 30.0);
  if (played.size() == notes.size()) {
    for (std::size_t i = 1; i < notes.size(); ++i) {
      EXPECT_NEAR(played[i]["t"].get<double>() - first, (notes[i].at - notes[0].at) * 1000.0, 30.0) << "note " << i;
    }
  }
  const auto kinds = events->kinds();
  EXPECT_EQ(kinds.front(), "started");
  EXPECT_EQ(kinds.back(), "ended");
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "ended"), 1);
  EXPECT_FALSE(events->of("level").empty());
}

TEST_F(Replay, PicksTheLastChannelAndSaysTheFilesFacts) {
  std::vector<short> frames;
  for (int i = 0; i < 2000; ++i) frames.insert(frames.end(), {0, static_cast<short>(i % 2 ? 8000 : -8000)});
  const auto path = write16("stereo.wav", 2, 22050, frames);
  ASSERT_EQ(guitar_in::input_start_file(state, path, 5, fixtures::guitar_settings(), events->sink()), std::nullopt);
  ASSERT_TRUE(events->wait_for("ended"));
  EXPECT_EQ(events->of("started")[0].dump(),
            R"({"kind":"started","device":")" + path + R"(","sampleRate":22050.0,"channels":2})");
  // A file run never warns of silence, even when the picked channel is silent.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(events->of("error").empty());
}

TEST_F(Replay, FailuresAndEmptyFiles) {
  auto err = guitar_in::input_start_file(state, temp_wav("missing.wav"), 0, fixtures::guitar_settings(), events->sink());
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(err->empty());
  EXPECT_TRUE(events->kinds().empty());
  const auto empty = write16("empty.wav", 1, 48000, {});
  ASSERT_EQ(guitar_in::input_start_file(state, empty, 0, fixtures::guitar_settings(), events->sink()), std::nullopt);
  ASSERT_TRUE(events->wait_for("ended"));
  EXPECT_EQ(events->kinds(), (std::vector<std::string>{"started", "ended"}));
}

TEST_F(Replay, StopInTheMiddleEndsTheRun) {
  const auto path = write16("long.wav", 1, 48000, std::vector<short>(48000 * 5, 100));
  ASSERT_EQ(guitar_in::input_start_file(state, path, 0, fixtures::guitar_settings(), events->sink()), std::nullopt);
  std::this_thread::sleep_for(200ms);
  const auto t0 = std::chrono::steady_clock::now();
  guitar_in::stop(state);
  ASSERT_TRUE(events->wait_for("ended", 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(events->kinds().back(), "ended");
  // Settings to a stopped run go nowhere.
  guitar_in::input_settings(state, fixtures::guitar_settings());
}

TEST_F(Replay, NewSettingsRestartTheDetectorWithoutAnOff) {
  ASSERT_TRUE(fixtures::soundfont_available()) << fixtures::soundfont_missing();
  // One long note; new settings arrive while it sounds.
  auto take = fixtures::render_take(26, {{0.05, 1.6, {45}}}, 48000.0f);
  const auto path = temp_wav("long-note.wav");
  ASSERT_TRUE(fixtures::write_wav(path, take));
  ASSERT_EQ(guitar_in::input_start_file(state, path, 0, fixtures::guitar_settings(), events->sink()), std::nullopt);
  ASSERT_TRUE(events->wait_for("note"));
  std::this_thread::sleep_for(100ms);
  guitar_in::input_settings(state, fixtures::guitar_settings());
  ASSERT_TRUE(events->wait_for("ended", 10s));
  const auto notes = events->of("note");
  ASSERT_GE(notes.size(), 1u);
  EXPECT_EQ(notes[0]["id"], 1);
  EXPECT_EQ(notes[0]["midi"], 45);
  // The first note never gets an "off" (its detector was dropped); every
  // later one gets exactly one.
  EXPECT_EQ(events->of("off").size(), notes.size() - 1);
}

// A start time asked for is where the file's sample 0 is stamped, whether
// the call comes after it (a busy caller) or before it (the replay waits).
TEST_F(Replay, AGivenStartTimeIsWhereTheFileIsStamped) {
  ASSERT_TRUE(fixtures::soundfont_available()) << fixtures::soundfont_missing();
  auto take = fixtures::render_take(26, {{0.3, 0.4, {45}}}, 48000.0f);
  const auto path = temp_wav("placed.wav");
  ASSERT_TRUE(fixtures::write_wav(path, take));
  for (const double ahead : {-250.0, 400.0}) {
    events = std::make_shared<EventLog>();
    const double at = guitar_in::wall_ms() + ahead;
    ASSERT_EQ(guitar_in::input_start_file(state, path, 0, fixtures::guitar_settings(), events->sink(), at), std::nullopt);
    ASSERT_TRUE(events->wait_for("ended", 10s)) << ahead;
    const auto notes = events->of("note");
    ASSERT_GE(notes.size(), 1u) << ahead;
    EXPECT_NEAR(notes[0]["t"].get<double>() - at, 300.0, 30.0) << "start " << ahead << " ms from the call";
  }
}

TEST_F(Replay, ThreadsTheSystemRefusesAreTheAnswer) {
  const auto path = write16("short.wav", 1, 48000, std::vector<short>(4800, 100));
  const std::string refused = std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();
  guitar_in::refuse_next_thread("guitar-in-file");
  EXPECT_EQ(guitar_in::input_start_file(state, path, 0, fixtures::guitar_settings(), events->sink()), refused);
  EXPECT_TRUE(events->kinds().empty());
  guitar_in::refuse_next_thread("guitar-in-analysis");
  EXPECT_EQ(guitar_in::input_start_file(state, path, 0, fixtures::guitar_settings(), events->sink()), refused);
  EXPECT_EQ(state.running, nullptr);
}
