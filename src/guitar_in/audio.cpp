/*
 * Keeps the one audio backend that the whole process shares, and adds small helpers for error
 * texts, device lookup and buffer sizes. The backend is made when first asked for, unless another
 * was installed before, and a mutex guards both the making and the swapping. The helpers keep no
 * state and work only on their arguments.
 */
#include "guitar_in/audio.hpp"

#include <mutex>

namespace guitar_in::audio {
namespace {

std::mutex backend_mutex;
std::shared_ptr<Backend> current;

}  // namespace

std::string debug(Format f) {
  switch (f) {
    case Format::I8: return "I8";
    case Format::I16: return "I16";
    case Format::I32: return "I32";
    case Format::U16: return "U16";
    case Format::F32: return "F32";
    case Format::Other: break;
  }
  return "Other";
}

// The switch has no default; Other, and any value outside the enumeration, reach the general text
// at the end.
const char* kind_text(ErrorKind k) {
  switch (k) {
    case ErrorKind::DeviceBusy:
      return "The requested device is temporarily busy. Another application or stream may be using it.";
    case ErrorKind::RouteChanged:
      return "The audio route changed. The stream was automatically rerouted to a different device.";
    case ErrorKind::DeviceGone: return "The requested audio device is not available. It may have been disconnected.";
    case ErrorKind::HostUnavailable:
      return "The requested audio host is not available. The subsystem or daemon may not be installed or running.";
    case ErrorKind::InvalidArgument: return "Invalid input or argument.";
    case ErrorKind::PermissionDenied: return "Permission denied. Grant the required access and retry.";
    case ErrorKind::RealtimeRefused:
      return "Real-time scheduling was refused for the audio thread. Audio may be subject to increased latency or "
             "glitches under load.";
    case ErrorKind::ResourceLimit: return "An OS resource limit was reached. Freeing resources and retrying may succeed.";
    case ErrorKind::StreamInvalidated: return "The stream configuration is no longer valid and must be rebuilt.";
    case ErrorKind::ConfigNotSupported: return "The requested stream configuration is not supported by the device.";
    case ErrorKind::OperationNotSupported: return "The requested operation is not supported.";
    case ErrorKind::Xrun: return "A buffer underrun or overrun occurred.";
    case ErrorKind::Warning: return "The audio backend reported a warning.";
    case ErrorKind::Backend: return "The audio backend returned an unclassified error.";
    case ErrorKind::Other: break;
  }
  return "An error occurred.";
}

std::string StreamError::text() const { return message ? *message : kind_text(kind); }

// The lock covers the check and the creation, so two threads asking at once cannot make two
// backends. The caller gets its own shared pointer, which keeps that backend alive even if
// set_backend replaces it meanwhile.
std::shared_ptr<Backend> backend() {
  std::lock_guard lock(backend_mutex);
  if (!current) current = make_rtaudio_backend();
  return current;
}

// Affects only later calls of backend(). Installing null makes the next call create the RtAudio
// backend again.
void set_backend(std::shared_ptr<Backend> b) {
  std::lock_guard lock(backend_mutex);
  current = std::move(b);
}

// The result points into the caller's vector, so it is valid only while that vector lives and is
// not changed. A device with the right id but the wrong direction is passed over.
const Device* find(const std::vector<Device>& devices, const std::string& id, bool input) {
  for (const auto& d : devices)
    if (d.id == id && (input ? d.input : d.output)) return &d;
  return nullptr;
}

// With a range of 128 to 1024, a wanted 64 gives 128, 4096 gives 1024 and 512 stays as it is.
std::optional<std::uint32_t> clamp_buffer(std::uint32_t wanted, const std::optional<BufferRange>& range) {
  if (!range || range->min > range->max) return std::nullopt;
  if (wanted < range->min) return range->min;
  if (wanted > range->max) return range->max;
  return wanted;
}

}  // namespace guitar_in::audio
