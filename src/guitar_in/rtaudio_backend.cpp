// The audio backend over RtAudio: the PulseAudio, ALSA and JACK APIs, with
// device id texts "<api>:<device name>" (RtAudio numbers devices by index
// only, which is not stable).
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "guitar_in/audio.hpp"

namespace guitar_in::audio {
namespace {

// Pulse floods zero-frame callbacks with a 0 buffer: always ask for frames.
constexpr unsigned kDefaultFrames = 512;

const std::vector<RtAudio::Api>& apis() {
  static const std::vector<RtAudio::Api> list = [] {
    std::vector<RtAudio::Api> compiled, out;
    RtAudio::getCompiledApi(compiled);
    for (auto api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA, RtAudio::UNIX_JACK})
      if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) out.push_back(api);
    return out;
  }();
  return list;
}

std::unique_ptr<RtAudio> make(RtAudio::Api api) {
  try {
    auto a = std::make_unique<RtAudio>(api);
    a->showWarnings(false);
    return a;
  } catch (const std::exception&) {
    return nullptr;
  }
}

struct Found {
  RtAudio::Api api;
  unsigned index;
  RtAudio::DeviceInfo info;
};

// Splits "<api>:<name>"; none when the api is not one of ours.
std::optional<std::pair<RtAudio::Api, std::string>> split(const std::string& id) {
  const auto colon = id.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string name = id.substr(0, colon);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (auto api : apis())
    if (RtAudio::getApiName(api) == name) return std::make_pair(api, id.substr(colon + 1));
  return std::nullopt;
}

std::optional<Found> locate(const std::string& id) {
  auto parts = split(id);
  if (!parts) return std::nullopt;
  auto audio = make(parts->first);
  if (!audio) return std::nullopt;
  try {
    const unsigned n = audio->getDeviceCount();
    for (unsigned i = 0; i < n; ++i) {
      auto info = audio->getDeviceInfo(i);
      if (info.probed && info.name == parts->second) return Found{parts->first, i, info};
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Config config_of(const Found& f, bool input) {
  Config c;
  const unsigned ch = input ? f.info.inputChannels : f.info.outputChannels;
  c.channels = static_cast<std::uint16_t>(std::min(ch, 65535u));
  const auto& rates = f.info.sampleRates;
  auto has = [&](unsigned r) { return std::find(rates.begin(), rates.end(), r) != rates.end(); };
  if (has(48000)) c.rate = 48000;
  else if (f.info.preferredSampleRate) c.rate = f.info.preferredSampleRate;
  else if (has(44100)) c.rate = 44100;
  else if (!rates.empty()) c.rate = *std::max_element(rates.begin(), rates.end());
  else c.rate = 48000;
  const RtAudioFormat native = f.info.nativeFormats;
  // RtAudio converts between formats itself; float is asked for wherever
  // the device has it (a 24-bit choice fails on Pulse).
  if (native == 0 || (native & RTAUDIO_FLOAT32)) c.format = Format::F32, c.format_name = "f32";
  else if (native & RTAUDIO_SINT32) c.format = Format::I32, c.format_name = "i32";
  else if (native & RTAUDIO_SINT16) c.format = Format::I16, c.format_name = "i16";
  else if (native & RTAUDIO_SINT8) c.format = Format::I8, c.format_name = "i8";
  else c.format = Format::Other, c.format_name = (native & RTAUDIO_SINT24) ? "i24" : "f64";
  // RtAudio cannot tell the driver's range; Pulse and ALSA take any size in
  // this span, JACK always runs at the server's.
  if (f.api != RtAudio::UNIX_JACK) c.buffer = BufferRange{32, 8192};
  return c;
}

RtAudioFormat rt_format(Format f) {
  switch (f) {
    case Format::I8: return RTAUDIO_SINT8;
    case Format::I16: return RTAUDIO_SINT16;
    case Format::I32: return RTAUDIO_SINT32;
    case Format::U16: return RTAUDIO_SINT16;  // RtAudio has no unsigned formats
    case Format::F32:
    case Format::Other: break;
  }
  return RTAUDIO_FLOAT32;
}

StreamError classify(RtAudioError::Type type, const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // A dead sound server: RtAudio reports it as a warning, over and over,
  // while the stream still claims to run.
  if (lower.find("connection terminated") != std::string::npos) return {ErrorKind::HostUnavailable, text};
  switch (type) {
    case RtAudioError::WARNING:
    case RtAudioError::DEBUG_WARNING: return {ErrorKind::Warning, text};
    case RtAudioError::NO_DEVICES_FOUND:
    case RtAudioError::INVALID_DEVICE: return {ErrorKind::DeviceGone, text};
    case RtAudioError::INVALID_PARAMETER:
    case RtAudioError::INVALID_USE: return {ErrorKind::InvalidArgument, text};
    case RtAudioError::MEMORY_ERROR: return {ErrorKind::ResourceLimit, text};
    default: return {ErrorKind::Backend, text};
  }
}

// RtAudio's error callback is a bare function: each direction has one slot
// for the stream that is open now.
struct Hook {
  ErrorFn error;
  std::atomic<bool> opening{true};
  std::atomic<bool> dead{false};  // a fatal error was passed on: the rest are noise
  std::string open_error;  // written only while opening, on the opening thread
};
std::atomic<std::shared_ptr<Hook>> input_hook, output_hook;

void dispatch(std::atomic<std::shared_ptr<Hook>>& slot, RtAudioError::Type type, const std::string& text) {
  auto hook = slot.load();
  if (!hook || hook->dead.load(std::memory_order_relaxed)) return;
  if (hook->opening.load()) {
    if (hook->open_error.empty() && type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING)
      hook->open_error = text;
    return;
  }
  const StreamError e = classify(type, text);
  if (!e.only_logged()) hook->dead.store(true, std::memory_order_relaxed);
  hook->error(e);
}
void on_input_error(RtAudioError::Type type, const std::string& text) { dispatch(input_hook, type, text); }
void on_output_error(RtAudioError::Type type, const std::string& text) { dispatch(output_hook, type, text); }

class RtStream final : public Stream {
 public:
  RtStream(bool input, InputData in, OutputData out, std::shared_ptr<Hook> hook, float rate, unsigned channels)
      : input_(input), in_(std::move(in)), out_(std::move(out)), hook_(std::move(hook)), rate_(rate),
        channels_(channels) {}

  ~RtStream() override {
    if (audio_) {
      try {
        if (audio_->isStreamRunning()) audio_->abortStream();
        if (audio_->isStreamOpen()) audio_->closeStream();
      } catch (const std::exception&) {
      }
      audio_.reset();  // joins the callback thread
    }
    auto& slot = input_ ? input_hook : output_hook;
    auto mine = hook_;
    slot.compare_exchange_strong(mine, nullptr);
  }

  std::optional<std::string> open(RtAudio::Api api, unsigned index, Format format, unsigned frames) {
    audio_ = make(api);
    if (!audio_) return std::string("The audio host is not available");
    (input_ ? input_hook : output_hook).store(hook_);
    RtAudio::StreamParameters params;
    params.deviceId = index;
    params.nChannels = channels_;
    RtAudio::StreamOptions options;
    options.streamName = "Quorvalin";
    try {
      audio_->openStream(input_ ? nullptr : &params, input_ ? &params : nullptr, rt_format(format),
                         static_cast<unsigned>(rate_), &frames, &RtStream::callback, this, &options,
                         input_ ? &on_input_error : &on_output_error);
    } catch (const RtAudioError& e) {
      return e.getMessage();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    if (!audio_->isStreamOpen()) return hook_->open_error.empty() ? "The stream did not open" : hook_->open_error;
    return std::nullopt;
  }

  std::optional<std::string> play() override {
    try {
      audio_->startStream();
      latency_frames_ = audio_->getStreamLatency();
    } catch (const RtAudioError& e) {
      return e.getMessage();
    }
    if (!hook_->open_error.empty()) return hook_->open_error;
    hook_->opening.store(false);
    return std::nullopt;
  }

 private:
  static int callback(void* out, void* in, unsigned frames, double, RtAudioStreamStatus status, void* self_ptr) {
    auto* self = static_cast<RtStream*>(self_ptr);
    if (self->input_) {
      if (status & RTAUDIO_INPUT_OVERFLOW) self->hook_->error(StreamError{ErrorKind::Xrun, std::nullopt});
      if (!in || frames == 0) return 0;
      // Without a capture time stamp: the first frame is a buffer (plus the
      // stream's reported latency) older than the callback.
      const double lag = (static_cast<double>(frames) + static_cast<double>(self->latency_frames_)) * 1000.0 /
                         static_cast<double>(self->rate_);
      self->in_(in, static_cast<std::size_t>(frames) * self->channels_, lag);
    } else if (out) {
      self->out_(out, static_cast<std::size_t>(frames) * self->channels_);
    }
    return 0;
  }

  bool input_;
  InputData in_;
  OutputData out_;
  std::shared_ptr<Hook> hook_;
  float rate_;
  unsigned channels_;
  std::atomic<long> latency_frames_{0};
  std::unique_ptr<RtAudio> audio_;
};

// U16 devices do not exist in RtAudio; the conversion to signed is ours.
OutputData unsigned_to_signed(OutputData render) {
  return [render = std::move(render)](void* data, std::size_t n) {
    render(data, n);
    auto* p = static_cast<std::uint16_t*>(data);
    for (std::size_t i = 0; i < n; ++i) p[i] ^= 0x8000u;
  };
}

class RtBackend final : public Backend {
 public:
  Result<std::vector<Device>> devices() override {
    std::vector<Device> out;
    for (auto api : apis()) {
      auto audio = make(api);
      if (!audio) continue;
      try {
        const unsigned n = audio->getDeviceCount();
        for (unsigned i = 0; i < n; ++i) {
          auto info = audio->getDeviceInfo(i);
          if (!info.probed) continue;
          Device d;
          d.id = RtAudio::getApiName(api) + ":" + info.name;
          d.description = info.name;
          d.display = info.name;
          d.input = info.inputChannels > 0;
          d.output = info.outputChannels > 0;
          out.push_back(std::move(d));
        }
      } catch (const std::exception&) {
        // An API without a server lists nothing.
      }
    }
    return out;
  }

  std::optional<std::string> default_input() override { return default_of(true); }
  std::optional<std::string> default_output() override { return default_of(false); }

  std::optional<std::string> parse_error(const std::string& text) override {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return "'" + text + "' is not a device id of the form host:device_id";
    if (!split(text)) return "the audio host '" + text.substr(0, colon) + "' is not available";
    return std::nullopt;
  }

  Result<Config> input_config(const std::string& id) override { return config(id, true); }
  Result<Config> output_config(const std::string& id) override { return config(id, false); }

  Result<std::unique_ptr<Stream>> build_input(const StreamRequest& r, InputData data, ErrorFn error) override {
    return build(r, true, std::move(data), nullptr, std::move(error));
  }
  Result<std::unique_ptr<Stream>> build_output(const StreamRequest& r, OutputData data, ErrorFn error) override {
    if (r.config.format == Format::U16) data = unsigned_to_signed(std::move(data));
    return build(r, false, nullptr, std::move(data), std::move(error));
  }

 private:
  std::optional<std::string> default_of(bool input) {
    for (auto api : apis()) {
      auto audio = make(api);
      if (!audio) continue;
      try {
        if (audio->getDeviceCount() == 0) continue;
        const unsigned i = input ? audio->getDefaultInputDevice() : audio->getDefaultOutputDevice();
        auto info = audio->getDeviceInfo(i);
        if (info.probed && (input ? info.inputChannels : info.outputChannels) > 0)
          return RtAudio::getApiName(api) + ":" + info.name;
      } catch (const std::exception&) {
      }
    }
    return std::nullopt;
  }

  Result<Config> config(const std::string& id, bool input) {
    auto found = locate(id);
    if (!found) return std::string(kind_text(ErrorKind::DeviceGone));
    return config_of(*found, input);
  }

  Result<std::unique_ptr<Stream>> build(const StreamRequest& r, bool input, InputData in, OutputData out,
                                        ErrorFn error) {
    if (r.config.channels < 1) return std::string("channel count must be at least 1");
    if (r.config.rate < 1) return std::string("sample rate must be at least 1 Hz");
    auto found = locate(r.device);
    if (!found) return std::string(kind_text(ErrorKind::DeviceGone));
    auto hook = std::make_shared<Hook>();
    hook->error = std::move(error);
    const unsigned frames = r.fixed_frames ? *r.fixed_frames : (found->api == RtAudio::UNIX_JACK ? 0 : kDefaultFrames);
    auto stream = std::make_unique<RtStream>(input, std::move(in), std::move(out), hook,
                                             static_cast<float>(r.config.rate), r.config.channels);
    if (auto err = stream->open(found->api, found->index, r.config.format, frames)) return *err;
    return std::unique_ptr<Stream>(std::move(stream));
  }
};

}  // namespace

std::shared_ptr<Backend> make_rtaudio_backend() { return std::make_shared<RtBackend>(); }

}  // namespace guitar_in::audio
