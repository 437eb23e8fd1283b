// The input monitor: plays the guitar being listened to through an output
// device with a tone, on its own thread "guitar-monitor".
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "guitar_in/monitor_types.hpp"

namespace guitar_in::monitor {

inline constexpr const char* kDidNotStart = "The sound output did not start";
inline constexpr const char* kNotConnected = "The sound output is not connected";

std::optional<std::string> monitor_set(bool enabled, std::optional<std::string> output, float volume_db, Tone tone);
std::variant<std::vector<OutputDevice>, std::string> audio_outputs();
// Stops a playing monitor without waiting for its thread.
void stop();
// The answer of monitor_latency: the estimate while a monitor plays, else 0.
float latency();

// The volume factor for a volume in decibels, limited to -60 .. +12 dB.
float gain_of(float volume_db);

}  // namespace guitar_in::monitor
