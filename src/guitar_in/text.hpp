// Text forms of plain values on the page's wire (JSON) and in log lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace guitar_in::text {

// JSON number: shortest text that reads back as the same value at its width,
// ".0" kept on whole values, null for NaN and the infinities.
std::string json_f32(float v);
std::string json_f64(double v);

// JSON string literal with the quotation mark, backslash and control escapes.
std::string json_string(std::string_view s);

// The log's plain form "{}": shortest decimal that reads back the same, whole
// values without decimals (48000), never an exponent.
std::string display_f32(float v);
std::string display_f64(double v);

// The log's debug form "{:?}" of a 32-bit float: at least one digit after the
// point (3.0), exponent without plus sign below 1e-4 or from 1e16 on (1e-5,
// 2.5e16), "NaN", "inf", "-inf".
std::string debug_f32(float v);

// Debug form of a text: double quotes with backslash escapes.
std::string debug_text(std::string_view s);

// Debug form of an optional pitch: Some(40) or None.
std::string debug_opt(std::optional<std::int32_t> v);

}  // namespace guitar_in::text
