/*
 * Formats clock instants as UTC text by integer arithmetic alone, with no time zone lookup or
 * shared state. time_text splits the instant into days and seconds of the day and has
 * civil_from_days find the date; stamp_of rewrites that text for file names.
 */
#include <cstdint>
#include <cstdio>

#include "diag/log.hpp"

namespace diag {
namespace {

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// Proleptic Gregorian date of a day count since 1970-01-01, with years that
// start on 1 March so that the leap day falls at the end.
Civil civil_from_days(std::int64_t days) {
  // Moves day zero to 1 March of year 0; 146097 is the number of days in 400 years.
  const std::int64_t z = days + 719468;
  // Integer division truncates toward zero, so the adjustment makes negative days round down.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day 59 gives doy 0 and mp 0, so 1 March 1970; day 58 gives doy
  // 364 and mp 11, so 28 February, with the year raised by one.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string time_text(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto since = duration_cast<nanoseconds>(t.time_since_epoch());
  // Clamping before the split keeps the remainders below from going negative.
  if (since.count() < 0) since = nanoseconds::zero();
  const auto s = duration_cast<seconds>(since);
  const auto ms = duration_cast<milliseconds>(since - s).count();
  const std::int64_t days = s.count() / 86400;
  const std::int64_t sod = s.count() % 86400;
  const Civil c = civil_from_days(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld", static_cast<long long>(c.year),
                c.month, c.day, static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                static_cast<long long>(sod % 60), static_cast<long long>(ms));
  return buf;
}

std::string utc_now() { return time_text(std::chrono::system_clock::now()); }

std::string stamp_of(std::string_view time) {
  std::string out;
  for (char ch : time) {
    if (ch == '.') break;
    // "1970-01-02 00:01:01.500" becomes "1970-01-02-00-01-01", so stamps within one second are
    // equal.
    out += (ch == ' ' || ch == ':') ? '-' : ch;
  }
  return out;
}

std::string stamp() { return stamp_of(utc_now()); }

}  // namespace diag
