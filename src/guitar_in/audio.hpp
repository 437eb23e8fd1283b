// Our own small interface to audio devices and streams. The program uses
// RtAudio through it; unit tests put a fake in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace guitar_in::audio {

enum class Format : std::uint8_t { I8, I16, I32, U16, F32, Other };

std::string debug(Format f);  // I8 ... F32; "Other" for the rest

struct BufferRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

// A device's default stream configuration.
struct Config {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  Format format = Format::F32;
  std::string format_name = "f32";       // short lower-case name (i24, f64 ...)
  std::optional<BufferRange> buffer;     // none: the driver reports no range
};

struct Device {
  std::string id;                          // "<api>:<device name>"
  std::optional<std::string> description;  // none when it cannot be read
  std::string display;
  bool input = false;
  bool output = false;
};

enum class ErrorKind : std::uint8_t {
  DeviceBusy,
  RouteChanged,
  DeviceGone,
  HostUnavailable,
  InvalidArgument,
  PermissionDenied,
  RealtimeRefused,
  ResourceLimit,
  StreamInvalidated,
  ConfigNotSupported,
  OperationNotSupported,
  Xrun,
  Warning,  // a backend's notice that the stream goes on
  Backend,
  Other,
};

struct StreamError {
  ErrorKind kind = ErrorKind::Other;
  std::optional<std::string> message;
  // The message when there is one, else the kind's own text.
  std::string text() const;
  // Kinds that are only logged; every other one ends the analysis.
  bool only_logged() const {
    return kind == ErrorKind::RealtimeRefused || kind == ErrorKind::Xrun || kind == ErrorKind::Warning;
  }
};
const char* kind_text(ErrorKind k);

// One capture block: interleaved samples of the stream's format, and the lag
// of its first frame's capture behind the callback, in milliseconds.
using InputData = std::function<void(const void* data, std::size_t samples, double lag_ms)>;
// Fill `samples` interleaved samples of the stream's format.
using OutputData = std::function<void(void* data, std::size_t samples)>;
using ErrorFn = std::function<void(const StreamError&)>;

// A built stream; dropping it stops and closes it.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual std::optional<std::string> play() = 0;  // error text on failure
};

template <typename T>
using Result = std::variant<T, std::string>;  // the value or an error text

struct StreamRequest {
  std::string device;  // id text
  Config config;
  std::optional<std::uint32_t> fixed_frames;  // none: the default buffer
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<std::vector<Device>> devices() = 0;
  virtual std::optional<std::string> default_input() = 0;   // id text
  virtual std::optional<std::string> default_output() = 0;
  // None when `text` is a valid id text, else the parse error.
  virtual std::optional<std::string> parse_error(const std::string& text) = 0;
  virtual Result<Config> input_config(const std::string& id) = 0;
  virtual Result<Config> output_config(const std::string& id) = 0;
  virtual Result<std::unique_ptr<Stream>> build_input(const StreamRequest& r, InputData data, ErrorFn error) = 0;
  virtual Result<std::unique_ptr<Stream>> build_output(const StreamRequest& r, OutputData data, ErrorFn error) = 0;
};

// The backend in use: RtAudio unless a test installed another one.
std::shared_ptr<Backend> backend();
void set_backend(std::shared_ptr<Backend> b);
std::shared_ptr<Backend> make_rtaudio_backend();

// The device of that id among `devices` that can capture (or play).
const Device* find(const std::vector<Device>& devices, const std::string& id, bool input);

// The fixed buffer for a wanted size clamped into the driver's range; none
// when there is no range or the range is empty (min above max).
std::optional<std::uint32_t> clamp_buffer(std::uint32_t wanted, const std::optional<BufferRange>& range);

}  // namespace guitar_in::audio
