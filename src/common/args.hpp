// Reading a command's arguments out of the page's JSON object, for the
// program's own commands and the host's built-in services alike. Every
// refusal names the key and why, in the text the page receives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace common {

// Delays in milliseconds with the bytes of one MIDI message each.
using TimedMidi = std::vector<std::pair<double, std::vector<std::uint8_t>>>;

// An argument that cannot be read; `reason` is the reader's own wording.
struct ArgError {
  std::string key;
  std::string reason;
};

// A value reader for a type defined elsewhere (detection settings, tone):
// none when the value reads, else the reason (or it throws the reason as a
// std::exception).
using ValueCheck = std::function<std::optional<std::string>(const nlohmann::json&)>;

// "invalid args `key` for command `name`: reason"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The reader's words for a value found and refused; a long string is cut
// short, since the text goes back to the page.
std::string describe_value(const nlohmann::json& v);
std::string invalid_type(const nlohmann::json& v, std::string_view expected);
std::string invalid_value(const nlohmann::json& v, std::string_view expected);

// A JSON number as the nearest 32-bit float (magnitudes beyond the float
// range become infinite, as rounding says).
float to_f32(double d);

class Args {
 public:
  Args(std::string_view command, const nlohmann::json& object) : command_(command), object_(object) {}

  std::string_view command() const { return command_; }
  // The value itself; none when missing or null.
  const nlohmann::json* optional(const char* key) const;

  std::string string(const char* key) const;
  std::optional<std::string> optional_string(const char* key) const;
  bool boolean(const char* key) const;
  std::optional<bool> optional_boolean(const char* key) const;
  std::optional<double> optional_number(const char* key) const;
  std::uint16_t u16(const char* key) const;
  float f32(const char* key) const;
  std::vector<std::string> strings(const char* key) const;
  // Empty when missing or null.
  std::vector<std::string> optional_strings(const char* key) const;
  TimedMidi timed_midi(const char* key) const;
  // The value, once `check` has accepted it.
  const nlohmann::json& checked(const char* key, const ValueCheck& check) const;

 private:
  const nlohmann::json& required(const char* key) const;
  [[noreturn]] void fail(const char* key, std::string reason) const;

  std::string_view command_;
  const nlohmann::json& object_;
};

}  // namespace common
