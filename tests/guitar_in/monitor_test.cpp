// The monitor: sample conversions, the shared ring, the engine and the
// control over the fake backend.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "fake_audio.hpp"
#include "guitar_in/convert.hpp"
#include "guitar_in/engine.hpp"
#include "guitar_in/monitor.hpp"
#include "guitar_in/shared.hpp"

using namespace std::chrono_literals;
using namespace guitar_in;
using monitor::Engine;
using monitor::Shared;

TEST(Convert, OutputSaturatesAndSilencesNonFinite) {
  struct Case {
    float s;
    std::int8_t i8;
    std::int16_t i16;
    std::int32_t i32;
    std::uint16_t u16;
  };
  // Full scale 1.0 would be 128 in 8 bits and is held at 127, while 0.5 gives 64, 16384 and 32768
  // + 16384 = 49152. For -0.0039 the unsigned value is the truncated 16-bit one moved up, -127 +
  // 32768 = 32641. Infinity becomes silence, not full scale.
  const Case cases[] = {
      {0.0f, 0, 0, 0, 32768},
      {1.0f, 127, 32767, 2147483647, 65535},
      {-1.0f, -128, -32768, INT32_MIN, 0},
      {0.5f, 64, 16384, 1073741824, 49152},
      {-0.0039f, 0, -127, -8375186, 32641},  // truncated toward zero
      {NAN, 0, 0, 0, 32768},
      {INFINITY, 0, 0, 0, 32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert::to_i8(c.s), c.i8) << c.s;
    EXPECT_EQ(convert::to_i16(c.s), c.i16) << c.s;
    EXPECT_EQ(convert::to_i32(c.s), c.i32) << c.s;
    EXPECT_EQ(convert::to_u16(c.s), c.u16) << c.s;
  }
  EXPECT_EQ(convert::to_f32(NAN), 0.0f);
  EXPECT_EQ(convert::from_f32(NAN), 0.0f);
  EXPECT_EQ(convert::from_f32(1.5f), 1.5f);  // out of range passes
  EXPECT_EQ(convert::from_u16(65535), 32767.0f / 32768.0f);
  EXPECT_EQ(convert::from_i8(-128), -1.0f);
  // INT32_MAX / 2^31 lies closer to 1 than a float can resolve, so it rounds to exactly 1.
  EXPECT_EQ(convert::from_i32(INT32_MAX), 1.0f);
}

TEST(Audio, BufferClampTreatsAnEmptyRangeAsNone) {
  using audio::BufferRange;
  // A request outside the range moves to its nearer end, so 128 becomes 256 here and 64 for the
  // range 32 to 64.
  EXPECT_EQ(audio::clamp_buffer(128, BufferRange{256, 4096}), 256u);
  EXPECT_EQ(audio::clamp_buffer(128, BufferRange{16, 512}), 128u);
  EXPECT_EQ(audio::clamp_buffer(128, BufferRange{32, 64}), 64u);
  // No value means that no fixed size is requested, and the stream is then built with the device's
  // default buffer.
  EXPECT_EQ(audio::clamp_buffer(128, BufferRange{512, 256}), std::nullopt);
  EXPECT_EQ(audio::clamp_buffer(128, std::nullopt), std::nullopt);
}

TEST(SharedRing, FeedsOnlyWhileOnAndNeverOverwrites) {
  auto s = std::make_unique<Shared>();
  std::vector<float> block(512, 0.5f);
  // While `on` is 0, feed writes no samples but still records the input's rate and block size, as
  // the next checks show.
  EXPECT_EQ(s->feed(block, 44100.0f), 0u);
  EXPECT_EQ(s->write_pos.load(), 0u);
  EXPECT_EQ(s->in_rate.load(), 44100.0f);
  EXPECT_EQ(s->in_block.load(), 512u);
  s->on = 1;
  // The positions are running counts, not indexes into the ring, so they may pass 16384. Here
  // 16380 samples are unread, which leaves room for 4 of the 512 offered.
  s->write_pos = 16380 + 100;
  s->read_pos = 100;
  EXPECT_EQ(s->feed(block, 48000.0f), 4u);
  EXPECT_EQ(s->write_pos.load() - s->read_pos.load(), 16384u);
  s->read_pos = s->write_pos.load() - 16000;
  EXPECT_EQ(s->write_pos.load() - s->read_pos.load(), 16000u);
  // With 16000 unread there is room for 16384 - 16000 = 384; the rest of the block is dropped
  // rather than written over unread samples.
  EXPECT_EQ(s->feed(block, 48000.0f), 384u);
}

TEST(Engine, SilentWithoutInputAndFirstSampleZero) {
  auto s = std::make_unique<Shared>();
  // A marker value: finding it again after the render proves that the engine did not store an
  // estimate.
  s->latency_ms.store(7.0f);
  Engine e(48000.0f, *s);
  auto out = e.render(64);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 64);
  EXPECT_EQ(s->latency_ms.load(), 7.0f);  // untouched without an input rate
  s->in_rate.store(48000.0f);
  s->in_block.store(128);
  s->on = 1;
  std::vector<float> ones(256, 0.5f);
  s->feed(ones, 48000.0f);
  out = e.render(8);
  // The output starts from a held sample of zero and moves towards the input, so the first value
  // is 0 although 0.5 is waiting.
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_GT(out[7], 0.0f);
}

TEST(Engine, LatencyEstimateAndBacklogDrop) {
  auto s = std::make_unique<Shared>();
  s->in_rate.store(44100.0f);
  s->in_block.store(128);
  s->on = 1;
  s->write_pos = 16384;  // a full ring left from earlier
  Engine e(48000.0f, *s);
  e.render(128);
  // The engine's 128 frames use 128 * 44100 / 48000 = 117.6 input samples, and one input block of
  // 128 makes that 245.6. Adding the output block gives about 5.57 + 2.67 = 8.24 ms.
  EXPECT_NEAR(s->latency_ms.load(), (245.6 / 44100.0 + 128.0 / 48000.0) * 1000.0, 1e-3);
  EXPECT_NEAR(e.fill(), 245.6, 1e-9);
  // The cut kept D = 245 samples, of which the call then took about 118.
  const auto unread = s->write_pos.load() - s->read_pos.load();
  EXPECT_GE(unread, 115u);
  EXPECT_LE(unread, 135u);
  s->in_block.store(8);  // counts as 32
  e.render(128);
  EXPECT_NEAR(s->latency_ms.load(), ((128 * 0.91875 + 32) / 44100.0 + 128.0 / 48000.0) * 1000.0, 1e-3);
}

TEST(Engine, UnderrunFadesTheHeldSample) {
  auto s = std::make_unique<Shared>();
  s->in_rate.store(48000.0f);
  s->in_block.store(32);
  s->on = 1;
  // Four samples for a render of 1000, so nearly all of the output comes from the fade.
  std::vector<float> ones(4, 1.0f);
  s->feed(ones, 48000.0f);
  Engine e(48000.0f, *s);
  auto out = e.render(1000);  // the drift correction slows the step to 0.995
  std::vector<float> copy(out.begin(), out.end());
  // After the last real sample each missing input shrinks the value by
  // 0.995: below 1 per cent after about 919 of them.
  for (std::size_t i = 8; i < copy.size(); ++i) EXPECT_LT(copy[i], copy[i - 1]) << i;
  // By output 800 nearly 800 inputs are missing and 0.995 to that power is about 0.02; by output
  // 990 it is about 0.007. The last check shows that the fade does not cut to zero.
  EXPECT_GT(copy[800], 0.01f);
  EXPECT_LT(copy[990], 0.01f);
  EXPECT_GT(copy[990], 0.0f);
}

namespace {
// Output level of a sine through one tone, in dB against its input.
double tone_gain_db(std::uint8_t tone, float hz) {
  auto s = std::make_unique<Shared>();
  s->in_rate.store(48000.0f);
  s->in_block.store(256);
  s->on = 1;
  s->tone = tone;
  Engine e(48000.0f, *s);
  double in_sq = 0, out_sq = 0;
  std::size_t t = 0;
  for (int block = 0; block < 200; ++block) {
    std::vector<float> in(256);
    // `t` runs on across the blocks, so the sine has no jump at block borders that would add other
    // frequencies.
    for (auto& v : in) v = 0.1f * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(t++) / 48000.0f);
    s->feed(in, 48000.0f);
    auto out = e.render(256);
    // Skips 50 * 256 = 12800 samples, about 0.27 s. The remaining 0.8 s holds 24 cycles even at 30
    // Hz, so a small delay between input and output hardly affects the ratio of the sums.
    if (block < 50) continue;  // let the filters settle
    for (std::size_t i = 0; i < 256; ++i) {
      in_sq += static_cast<double>(in[i]) * in[i];
      out_sq += static_cast<double>(out[i]) * out[i];
    }
  }
  return 10.0 * std::log10(out_sq / in_sq);
}
}  // namespace

TEST(Engine, TonesShapeTheSignal) {
  EXPECT_NEAR(tone_gain_db(0, 1000.0f), 0.0, 0.1);  // dry
  EXPECT_NEAR(tone_gain_db(1, 2500.0f), 3.0, 0.3);  // clean's presence peak
  EXPECT_NEAR(tone_gain_db(7, 1000.0f), 0.0, 0.1);  // unknown byte: dry
  EXPECT_LT(tone_gain_db(1, 30.0f), -6.0);          // clean's high-pass
  // Drive: 20 times into the clipper, then 0.4: a quiet sine comes out louder.
  EXPECT_GT(tone_gain_db(2, 1000.0f), 6.0);
}

// The monitor's state is global to the process: SHARED keeps its values from one test to the next,
// so a test must set those it depends on.
struct Monitor : ::testing::Test {
  std::shared_ptr<fake::FakeBackend> backend = fake::FakeBackend::standard();
  void SetUp() override { audio::set_backend(backend); }
  void TearDown() override {
    monitor::stop();
    // The stream is released on the monitor's own thread some time after stop() returns, so this
    // waits before the backend is taken away.
    std::this_thread::sleep_for(30ms);
    audio::set_backend(nullptr);
  }
  std::optional<std::string> set(bool enabled, std::optional<std::string> output = std::nullopt, float db = 0.0f,
                                 monitor::Tone tone = monitor::Tone::Dry) {
    return monitor::monitor_set(enabled, std::move(output), db, tone);
  }
};

TEST_F(Monitor, VolumeIsLimitedAndToneStoredEvenWhenOff) {
  // Gain is 10^(dB / 20) with the volume held between -60 and +12 dB: -100 gives 10^-3 = 0.001 and
  // 20 gives 10^0.6 = 3.98.
  const std::pair<float, float> cases[] = {{-100.0f, 0.001f}, {20.0f, 3.9810717f}, {0.0f, 1.0f}, {-6.0f, 0.5011872f}};
  for (auto [db, gain] : cases) {
    EXPECT_EQ(set(false, std::nullopt, db, monitor::Tone::Drive), std::nullopt);
    EXPECT_NEAR(monitor::SHARED.gain.load(), gain, 1e-6f) << db;
    EXPECT_EQ(monitor::SHARED.tone.load(), 2);
  }
  EXPECT_EQ(monitor::latency(), 0.0f);
}

TEST_F(Monitor, StartsKeepsAndReplacesItsStream) {
  ASSERT_EQ(set(true), std::nullopt);
  EXPECT_TRUE(monitor::SHARED.playing());
  // The fake device allows 16 to 4096 frames, so the 128 asked for goes through unchanged.
  EXPECT_EQ(backend->streams->outputs_built.back().fixed_frames, 128u);
  ASSERT_EQ(set(true, std::nullopt, -3.0f), std::nullopt);  // same output: same stream
  EXPECT_EQ(backend->streams->outputs_built.size(), 1u);
  // The default device's own id counts as another output; the old thread
  // must not clear the flag that the new one raised.
  ASSERT_EQ(set(true, std::string("fake:Speakers")), std::nullopt);
  EXPECT_EQ(backend->streams->outputs_built.size(), 2u);
  // Time for the replaced thread to finish and drop its stream. Before that, two streams may be
  // alive.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(monitor::SHARED.playing());
  EXPECT_EQ(backend->streams->output_streams_alive, 1);
  ASSERT_EQ(set(false), std::nullopt);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(monitor::SHARED.playing());
  EXPECT_EQ(backend->streams->output_streams_alive, 0);
  EXPECT_EQ(monitor::latency(), 0.0f);
}

TEST_F(Monitor, RapidOutputChangesLeaveTheFlagSet) {
  // Alternates between no id and the default device's id, which count as different outputs, so
  // each call replaces the running stream.
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(set(true, i % 2 ? std::optional<std::string>("fake:Speakers") : std::nullopt), std::nullopt);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(monitor::SHARED.playing());
  EXPECT_EQ(backend->streams->output_streams_alive, 1);
}

TEST_F(Monitor, WritesEveryChannelInTheDeviceFormat) {
  backend->out_config.format = audio::Format::U16;
  // SHARED may still hold a rate from an earlier test, which would count as an input.
  monitor::SHARED.in_rate.store(0.0f);  // no input yet: silence
  ASSERT_EQ(set(true), std::nullopt);
  auto buf = backend->render<std::uint16_t>(64, 2);
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 32768), 128);
  // Asking for the same output again would keep the running U16 stream, so it has to stop before
  // the new format can take effect.
  monitor::stop();
  std::this_thread::sleep_for(30ms);
  backend->out_config.format = audio::Format::I16;
  monitor::SHARED.in_rate.store(48000.0f);
  ASSERT_EQ(set(true), std::nullopt);
  std::vector<float> in(512, 0.25f);
  monitor::SHARED.feed(in, 48000.0f);
  auto pcm = backend->render<std::int16_t>(256, 2);
  for (std::size_t f = 0; f < 256; ++f) EXPECT_EQ(pcm[2 * f], pcm[2 * f + 1]);
  // 0.25 * 32768 = 8192 at 0 dB and the dry tone. Frame 200 lies well past the rise from zero at
  // the start and within the 512 samples fed.
  EXPECT_EQ(pcm[2 * 200], 8192);
}

TEST_F(Monitor, FailuresLeaveNothingRunning) {
  EXPECT_EQ(set(true, std::string("bogus")), "Unknown output bogus: no colon in 'bogus'");
  // This id has a colon and so passes parse_error, but it is not in the device list.
  EXPECT_EQ(set(true, std::string("fake:Gone")), monitor::kNotConnected);
  EXPECT_EQ(set(true, std::string("fake:Mic")), monitor::kNotConnected);  // cannot play
  backend->out_config.format = audio::Format::Other;
  backend->out_config.format_name = "i24";
  EXPECT_EQ(set(true), "Unsupported sample format i24");
  backend->out_config.format = audio::Format::F32;
  backend->fail_fixed = true;  // retried with the default buffer
  EXPECT_EQ(set(true), std::nullopt);
  EXPECT_EQ(backend->streams->outputs_built.back().fixed_frames, std::nullopt);
  backend->fail_fixed = false;
  backend->out_config.buffer = audio::BufferRange{512, 256};  // empty range: default buffer
  // The stream from the retry above is still running on the default output. Naming the device
  // makes this another output and forces a new build.
  EXPECT_EQ(set(true, std::string("fake:Speakers")), std::nullopt);
  EXPECT_EQ(backend->streams->outputs_built.back().fixed_frames, std::nullopt);
  backend->play_error = "cannot play";
  // Going back to no id forces a build once more. The stream is made and then fails in play(),
  // after which neither it nor the previous one may remain.
  EXPECT_EQ(set(true), "cannot play");
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(monitor::SHARED.playing());
  EXPECT_EQ(backend->streams->output_streams_alive, 0);
  backend->list_error = "no list";
  EXPECT_EQ(std::get<1>(monitor::audio_outputs()), "no list");
}

TEST_F(Monitor, OutputList) {
  auto list = std::get<0>(monitor::audio_outputs());
  // The microphone is listed by the backend but cannot play, so it is left out.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(monitor::to_json(list[0]), R"j({"id":"fake:Speakers","name":"Speakers (display)","isDefault":true})j");
}
