// Listening runs: the commands that start, re-configure and stop the audio
// input, the capture thread with its callbacks, the analysis thread and the
// replay of a WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "guitar_in/audio.hpp"
#include "guitar_in/events.hpp"
#include "guitar_in/running.hpp"
#include "guitar_in/settings.hpp"
#include "common/channel.hpp"

namespace guitar_in {

// The page's event channel: takes one event's JSON; false when it cannot.
using EventSink = std::function<bool(const std::string& json)>;

namespace msg {
struct Samples {
  std::vector<float> samples;  // one mono sample per frame
  std::uint64_t pos = 0;       // frames the stream delivered before this block
  double t = 0.0;              // wall-clock ms of the block's first frame
};
struct Settings {
  analyzer::Settings settings;
};
struct Error {
  std::string text;
};
struct Stop {};
}  // namespace msg
using Msg = std::variant<msg::Samples, msg::Settings, msg::Error, msg::Stop>;

struct Unit {};
using MsgSender = common::Sender<Msg>;
using MsgReceiver = common::Receiver<Msg>;
using StopSender = common::Sender<Unit>;
using StopReceiver = common::Receiver<Unit>;

// The senders of one run, held in GuitarIn while it runs.
struct Run final : Running {
  MsgSender tx;
  StopSender stop;
  Run(MsgSender t, StopSender s) : tx(std::move(t)), stop(std::move(s)) {}
};

// What the capture thread answers input_start: the device's display name,
// the stream's rate and the device's channel count, or an error text.
struct Opened {
  std::string name;
  float rate = 0.0f;
  std::uint16_t channels = 0;
};
using Ready = std::variant<Opened, std::string>;
using ReadySender = common::Sender<Ready>;

inline constexpr const char* kDidNotStart = "The audio input did not start";
inline constexpr const char* kSilenceLog = "3 s of exact zeros: microphone blocked or nothing plugged in";
inline constexpr const char* kSilenceText =
    "The audio input sends only silence. Check that the right input is chosen and not muted in the "
    "system's sound settings.";

// The commands. Each returns none on success, else the error text.
std::optional<std::string> input_start(GuitarIn& state, std::optional<std::string> device, std::uint16_t channel,
                                       std::optional<bool> low_latency, const analyzer::Settings& settings,
                                       EventSink on_event);
void stop(GuitarIn& state);
void input_settings(GuitarIn& state, const analyzer::Settings& settings);
std::variant<std::vector<InputDevice>, std::string> audio_inputs();
// `at`: the wall-clock time (ms since the epoch) at which the file's first
// sample sounds; without it, when its replay thread starts.
std::optional<std::string> input_start_file(GuitarIn& state, const std::string& path, std::uint16_t channel,
                                            const analyzer::Settings& settings, EventSink on_event,
                                            std::optional<double> at = std::nullopt);

// The body of the capture thread.
void run_stream(std::optional<std::string> device, std::uint16_t channel, bool low_latency, MsgSender tx,
                StopReceiver stop, ReadySender reply);

// Starts the analysis thread; the system's error text when it cannot.
std::optional<std::string> spawn_analysis(MsgReceiver receiver, const analyzer::Settings& settings,
                                          EventSink on_event, bool live,
                    float rate);

// Wall clock in milliseconds since the Unix epoch; 0 before the epoch.
double wall_ms();

// The capture callback's conversion of one interleaved block to mono.
// `format` is the device format; partial last frames are used only when
// they hold the channel.
void take_channel(const void* data, std::size_t samples, audio::Format format, std::size_t width, std::size_t index,
                  std::vector<float>& out);

// Thread names longer than Linux allows are cut to 15 bytes.
std::string thread_name(const std::string& name);
void name_this_thread(const std::string& name);
// Starts a detached thread of that name running `body`; throws
// std::system_error when the system refuses.
void spawn_detached(const std::string& name, std::function<void()> body);
// For tests: the next start of a thread of that name fails as if the
// system had refused it.
void refuse_next_thread(const std::string& name);

}  // namespace guitar_in
