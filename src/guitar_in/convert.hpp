// Sample conversions between the device formats and 32-bit float.
#pragma once

#include <cstdint>

namespace guitar_in::convert {

// Capture side: one sample to float. NaN and infinities of a float device
// become 0 (the detector and the monitor cannot use them).
float from_i8(std::int8_t x);
float from_i16(std::int16_t x);
float from_i32(std::int32_t x);
float from_u16(std::uint16_t x);
float from_f32(float x);

// Output side, for a sample in -1 .. 1: truncated toward zero with
// saturation; non-finite samples are written as silence.
std::int8_t to_i8(float s);
std::int16_t to_i16(float s);
std::int32_t to_i32(float s);
std::uint16_t to_u16(float s);
float to_f32(float s);

}  // namespace guitar_in::convert
