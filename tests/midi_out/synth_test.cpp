// The system synthesiser's engine rendering to a file offline: what the
// MIDI thread hands it sounds, and a panic silences it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "midi_out/dls.hpp"
#include "midi_out/midi_out.hpp"

namespace dls = midi_out::dls;

namespace {

std::unique_ptr<dls::Engine> quiet_engine() {
  std::string error;
  // Without reverb and chorus no tail lingers after the voices stop.
  auto engine = dls::Engine::load({dls::kSoundFont, false}, error);
  EXPECT_TRUE(engine) << error;
  return engine;
}

// Renders blocks into a WAV file; `at` counts frames written.
struct Renderer {
  Renderer(dls::Engine& e, const std::filesystem::path& file) {
    fluid_settings_setstr(e.settings(), "audio.file.name", file.c_str());
    fluid_settings_setstr(e.settings(), "audio.file.type", "wav");
    fluid_settings_setstr(e.settings(), "audio.file.format", "float");
    fluid_settings_getint(e.settings(), "audio.period-size", &block);
    double rate = 0;
    fluid_settings_getnum(e.settings(), "synth.sample-rate", &rate);
    frames_per_second = static_cast<int>(rate);
    r = new_fluid_file_renderer(e.synth());
    EXPECT_NE(r, nullptr);
  }
  ~Renderer() { close(); }
  void seconds(double s) {
    for (int n = static_cast<int>(s * frames_per_second / block); n > 0; --n) {
      fluid_file_renderer_process_block(r);
      at += block;
    }
  }
  void close() {
    if (r) delete_fluid_file_renderer(r);  // finishes the file
    r = nullptr;
  }
  fluid_file_renderer_t* r = nullptr;
  int block = 64, frames_per_second = 44100;
  long at = 0;
};

// Level in dBFS of frames [from, to) of the file, both channels.
double level_db(const std::filesystem::path& file, long from, long to) {
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return NAN;
  sf_seek(f, from, SEEK_SET);
  std::vector<float> buf(static_cast<std::size_t>((to - from) * info.channels));
  const auto got = sf_readf_float(f, buf.data(), to - from);
  sf_close(f);
  double sum = 0;
  for (long i = 0; i < got * info.channels; ++i) sum += double(buf[i]) * buf[i];
  const double rms = std::sqrt(sum / std::max<long>(1, got * info.channels));
  return 20 * std::log10(std::max(rms, 1e-12));
}

// A sink on the engine, as the MIDI thread holds one.
struct EngineSink : midi_out::Sink {
  explicit EngineSink(dls::Engine& e) : engine(e) {}
  void send(std::span<const std::uint8_t> m) override { dls::play(engine.synth(), m); }
  dls::Engine& engine;
};

std::filesystem::path temp_file(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("qv-midi-") + std::to_string(getpid()) + "-" + name);
}

}  // namespace

TEST(SystemSynth, NoteOnSoundsAndPanicSilences) {
  auto engine = quiet_engine();
  ASSERT_TRUE(engine);
  const auto file = temp_file("panic.wav");
  midi_out::Environment env;
  env.now = [] { return midi_out::Clock::time_point{}; };
  env.open_port = [&](const std::string&) -> midi_out::Opened { return {std::make_unique<EngineSink>(*engine), {}}; };
  env.log = [](const std::string&) {};
  midi_out::Scheduler thread(env);
  std::promise<midi_out::SelectResult> reply;
  thread.handle(midi_out::Select{"synth", std::move(reply)});

  Renderer out(*engine, file);
  out.seconds(0.2);
  const long on = out.at;
  midi_out::Send notes;
  notes.messages.push_back({{}, {0x90, 60, 110}});
  notes.messages.push_back({{}, {0x99, 38, 110}});  // a snare on the drum channel
  thread.handle(std::move(notes));
  thread.pump();
  out.seconds(0.6);
  const long panic = out.at;
  thread.handle(midi_out::Panic{});
  out.seconds(0.5);
  out.close();

  EXPECT_LT(level_db(file, 0, on), -120);
  EXPECT_GT(level_db(file, on, panic), -45);
  // All Sound Off cuts the voices within the block that follows.
  EXPECT_LT(level_db(file, panic + 2 * out.block, out.at), -120);
  std::filesystem::remove(file);
}

// A steel-string guitar's quarter notes at the page's default track volume
// come at about -32 dBFS over a second: at this gain a whole song through
// the window sounds within a dB or two of the built-in synthesiser, where a
// gain of 1 (about -21 dBFS here) sounded 9-12 dB above it.
TEST(SystemSynth, PlaysAtTheLevelOfTheBuiltInSynthesiser) {
  auto engine = quiet_engine();
  ASSERT_TRUE(engine);
  const auto file = temp_file("level.wav");
  Renderer out(*engine, file);
  const std::uint8_t program[] = {0xC0, 25}, volume[] = {0xB0, 7, 119};
  dls::play(engine->synth(), program);
  dls::play(engine->synth(), volume);
  for (int k = 0; k < 2; ++k) {
    const std::uint8_t on[] = {0x90, 62, 95}, off[] = {0x80, 62, 0};
    dls::play(engine->synth(), on);
    out.seconds(0.5);
    dls::play(engine->synth(), off);
  }
  out.close();
  const double level = level_db(file, 0, out.at);
  EXPECT_GT(level, -35) << level;
  EXPECT_LT(level, -29) << level;
  std::filesystem::remove(file);
}

TEST(SystemSynth, AllNotesOffLetsTheNoteDie) {
  auto engine = quiet_engine();
  ASSERT_TRUE(engine);
  const auto file = temp_file("off.wav");
  Renderer out(*engine, file);
  const std::uint8_t on[] = {0x90, 64, 100}, all_off[] = {0xB0, 123, 0};
  dls::play(engine->synth(), on);
  out.seconds(0.5);
  const long off = out.at;
  dls::play(engine->synth(), all_off);
  out.seconds(2.0);
  out.close();
  EXPECT_GT(level_db(file, 0, off), -45);
  EXPECT_LT(level_db(file, out.at - out.frames_per_second / 4, out.at), -90);
  std::filesystem::remove(file);
}

TEST(SystemSynth, ShortMessagesArePaddedAndLongOnesCut) {
  auto engine = quiet_engine();
  ASSERT_TRUE(engine);
  fluid_synth_t* synth = engine->synth();
  auto program = [&] {
    int sfont = 0, bank = 0, preset = -1;
    fluid_synth_get_program(synth, 0, &sfont, &bank, &preset);
    return preset;
  };
  auto cc = [&](int n) {
    int v = -1;
    fluid_synth_get_cc(synth, 0, n, &v);
    return v;
  };
  const std::uint8_t to_5[] = {0xC0, 5}, bare[] = {0xC0};
  dls::play(synth, to_5);
  EXPECT_EQ(program(), 5);
  dls::play(synth, bare);  // one byte: Program Change to 0
  EXPECT_EQ(program(), 0);
  const std::uint8_t volume[] = {0xB0, 7};  // two bytes: the value reads as 0
  dls::play(synth, volume);
  EXPECT_EQ(cc(7), 0);
  const std::uint8_t pan_and_more[] = {0xB0, 10, 99, 0xB0, 7, 127};
  dls::play(synth, pan_and_more);  // only the first three bytes count
  EXPECT_EQ(cc(10), 99);
  EXPECT_EQ(cc(7), 0);
  dls::play(synth, {});  // dropped
  EXPECT_EQ(fluid_synth_get_active_voice_count(synth), 0);
  const std::uint8_t long_note[] = {0x90, 60, 100, 0xF7};
  dls::play(synth, long_note);
  EXPECT_GT(fluid_synth_get_active_voice_count(synth), 0);
}

TEST(SystemSynth, FailuresNameTheirStep) {
  EXPECT_EQ(dls::check(0, "fluid_synth_sfload"), std::nullopt);
  EXPECT_EQ(dls::check(-1, "fluid_synth_sfload"), "fluid_synth_sfload failed: -1");
  EXPECT_EQ(dls::check(-10875, "x"), "x failed: -10875");

  std::string error;
  EXPECT_EQ(dls::Engine::load({"/nonexistent/none.sf2", false}, error), nullptr);
  EXPECT_EQ(error, "fluid_synth_sfload failed: -1");

  auto engine = quiet_engine();
  ASSERT_TRUE(engine);
  auto opened = dls::DlsSynth::open(*engine, {"no-such-driver"});
  EXPECT_EQ(opened.sink, nullptr);
  EXPECT_EQ(opened.error, "new_fluid_audio_driver failed: -1");
}

// The SoundFont is read only once an audio driver has started: where none
// starts, a select fails at once and holds no SoundFont.
TEST(SystemSynth, ReadsTheSoundFontOnlyOnceADriverStarts) {
  const auto out = std::filesystem::temp_directory_path() / ("dls-order-" + std::to_string(::getpid()) + ".wav");
  struct Case {
    const char* soundfont;
    const char* driver;
    bool opens;
    std::optional<std::string> error;
    bool loaded;
  };
  const Case cases[] = {
      {"/nonexistent/none.sf2", "no-such-driver", false, "new_fluid_audio_driver failed: -1", false},
      {dls::kSoundFont, "no-such-driver", false, "new_fluid_audio_driver failed: -1", false},
      {"/nonexistent/none.sf2", "file", false, "fluid_synth_sfload failed: -1", false},
      {dls::kSoundFont, "file", true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.soundfont) + " through " + c.driver);
    std::string error;
    auto engine = dls::Engine::make({c.soundfont, false}, error);
    ASSERT_TRUE(engine) << error;
    EXPECT_FALSE(engine->soundfont_loaded());
    fluid_settings_setstr(engine->settings(), "audio.file.name", out.c_str());
    auto opened = dls::DlsSynth::open(*engine, {c.driver});
    EXPECT_EQ(opened.sink != nullptr, c.opens);
    EXPECT_EQ(opened.error, c.error);
    EXPECT_EQ(engine->soundfont_loaded(), c.loaded);
    EXPECT_EQ(fluid_synth_sfcount(engine->synth()), c.loaded ? 1 : 0);
    opened.sink.reset();
    // a second select on the same engine reads it no second time
    if (c.loaded) {
      auto again = dls::DlsSynth::open(*engine, {c.driver});
      EXPECT_NE(again.sink, nullptr);
      EXPECT_EQ(fluid_synth_sfcount(engine->synth()), 1);
    }
  }
  std::filesystem::remove(out);
}
