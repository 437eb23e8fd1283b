/*
 * Turns members of a command's JSON object into C++ values, or throws ArgError with the key and a
 * reason. The getters fetch through required or optional, check the JSON type without converting
 * from strings, and refuse through fail. Helpers that do not know the key throw Refusal, which the
 * calling getter catches and turns into an ArgError. Args holds a view of the command name and a
 * reference to the object, so both must outlive it and whatever optional and checked return.
 */
#include "common/args.hpp"

#include <charconv>
#include <cfloat>
#include <cmath>

namespace common {
namespace {

using nlohmann::json;

constexpr std::string_view kU16 = "an unsigned 16-bit integer (0 to 65535)";
constexpr std::string_view kU8 = "an unsigned 8-bit integer (0 to 255)";

// A reason without its key, thrown by the readers below and caught inside the same getter, so it
// does not reach callers of Args.
struct Refusal {
  std::string reason;
};

// Parsed JSON stores a non-negative integer as unsigned. With a maximum of 65535, 65535 reads,
// 65536 and -1 are an invalid value, and 1.0 is an invalid type because it is stored as floating
// point. The unsigned test must come first, since is_number_integer is true for unsigned numbers
// too.
std::uint64_t read_unsigned(const json& v, std::uint64_t max, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= max) return n;
    throw Refusal{invalid_value(v, expected)};
  }
  if (v.is_number_integer()) throw Refusal{invalid_value(v, expected)};  // negative
  throw Refusal{invalid_type(v, expected)};
}

double read_f64(const json& v) {
  if (!v.is_number()) throw Refusal{invalid_type(v, "a number")};
  return v.get<double>();
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return s;
}

std::string describe_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: {
      std::string text = v.get<std::string>();
      if (text.size() > 200) text = text.substr(0, 200) + "...";
      // The cut at 200 bytes can split a UTF-8 sequence, and dump throws on malformed text by
      // default; the replace handler writes U+FFFD instead. Dumping also adds the quotes and
      // escapes.
      return "string " + json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  std::string s = "invalid type: " + describe_value(v) + ", expected ";
  return s.append(expected);
}

std::string invalid_value(const json& v, std::string_view expected) {
  std::string s = "invalid value: " + describe_value(v) + ", expected ";
  return s.append(expected);
}

float to_f32(double d) {
  // Casting a finite double beyond the float range is undefined behaviour, so that case is rounded
  // by hand. NaN and the infinities skip this branch and convert directly.
  if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) {
    // Half an ulp above FLT_MAX rounds (to even) to infinity.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    // FLT_MAX is 2^128 - 2^104, so the limit is 2^128 - 2^103. For example, 3.4028235e38 lies just
    // above FLT_MAX but below the limit and gives FLT_MAX, while 3.5e38 gives infinity.
    const float mag = std::fabs(d) >= limit ? INFINITY : FLT_MAX;
    return d < 0 ? -mag : mag;
  }
  return static_cast<float>(d);
}

void Args::fail(const char* key, std::string reason) const { throw ArgError{key, std::move(reason)}; }

// A null that is present is returned as it is, and the getter's type check then refuses it as
// "null". When the arguments are not an object at all, the key is reported as missing.
const json& Args::required(const char* key) const {
  if (object_.is_object()) {
    auto it = object_.find(key);
    if (it != object_.end()) return *it;
  }
  std::string reason = "command ";
  fail(key, reason.append(command_).append(" missing required key ").append(key));
}

// Treats null like a missing key, unlike required. The pointer refers into the page's object, not
// to a copy.
const json* Args::optional(const char* key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::string(const char* key) const {
  const json& v = required(key);
  if (!v.is_string()) fail(key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> Args::optional_string(const char* key) const {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(key, invalid_type(*v, "a string or null"));
  return v->get<std::string>();
}

bool Args::boolean(const char* key) const {
  const json& v = required(key);
  if (!v.is_boolean()) fail(key, invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::optional<bool> Args::optional_boolean(const char* key) const {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) fail(key, invalid_type(*v, "a boolean or null"));
  return v->get<bool>();
}

std::optional<double> Args::optional_number(const char* key) const {
  const json* v = optional(key);
  if (!v) return std::nullopt;
  // Integers pass as well and are converted to double.
  if (!v->is_number()) fail(key, invalid_type(*v, "a number or null"));
  return v->get<double>();
}

std::uint16_t Args::u16(const char* key) const {
  const json& v = required(key);
  try {
    // The cast loses nothing, since read_unsigned has already refused anything above 65535.
    return static_cast<std::uint16_t>(read_unsigned(v, 65535, kU16));
  } catch (Refusal& r) {
    fail(key, std::move(r.reason));
  }
}

float Args::f32(const char* key) const {
  const json& v = required(key);
  if (!v.is_number()) fail(key, invalid_type(v, "a 32-bit float"));
  return to_f32(v.get<double>());
}

std::vector<std::string> Args::strings(const char* key) const {
  const json& v = required(key);
  if (!v.is_array()) fail(key, invalid_type(v, "a sequence of strings"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // One bad item refuses the whole list; the reason describes that item, not the array.
    if (!item.is_string()) fail(key, invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::vector<std::string> Args::optional_strings(const char* key) const {
  // This test keeps null away from strings, which would refuse it as not being a sequence.
  if (!optional(key)) return {};
  return strings(key);
}

// Reads [[0, [144, 60, 100]], [12.5, [128, 60, 0]]] as two entries with delays 0 and 12.5 and
// three bytes each. A fault in one pair refuses the whole list, and nothing partial is returned.
// An empty outer list or an empty byte list is accepted.
TimedMidi Args::timed_midi(const char* key) const {
  constexpr std::string_view kPair = "a pair of a delay and the bytes of one message";
  const json& v = required(key);
  if (!v.is_array()) fail(key, invalid_type(v, "a sequence of [delay, bytes] pairs"));
  TimedMidi out;
  out.reserve(v.size());
  try {
    for (const auto& pair : v) {
      if (!pair.is_array()) throw Refusal{invalid_type(pair, kPair)};
      if (pair.size() != 2) throw Refusal{"invalid length " + std::to_string(pair.size()) + ", expected " + std::string(kPair)};
      const double delay = read_f64(pair[0]);
      const json& bytes = pair[1];
      if (!bytes.is_array()) throw Refusal{invalid_type(bytes, "a sequence of bytes")};
      std::vector<std::uint8_t> message;
      message.reserve(bytes.size());
      for (const auto& b : bytes) message.push_back(static_cast<std::uint8_t>(read_unsigned(b, 255, kU8)));
      out.emplace_back(delay, std::move(message));
    }
  } catch (Refusal& r) {
    fail(key, std::move(r.reason));
  }
  return out;
}

const json& Args::checked(const char* key, const ValueCheck& check) const {
  const json& v = required(key);
  // An empty check function accepts any value that is present, null included.
  if (!check) return v;
  std::optional<std::string> reason;
  try {
    reason = check(v);
  } catch (const std::exception& e) {
    reason = e.what();  // a reader may also throw its refusal
  }
  // Both ways of refusing, a returned reason and a thrown one, meet here and leave as the same
  // ArgError.
  if (reason) fail(key, std::move(*reason));
  return v;
}

}  // namespace common
