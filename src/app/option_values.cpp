/*
 * Each factory composes its range description once and copies it with the bounds into a CLI11
 * check, which parses the text strictly and returns an empty string to accept or the wants()
 * sentence to refuse.
 */
#include "app/option_values.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace app {
namespace {

// Six significant digits without trailing zeros: 50.0 gives "50", but 1234567 gives "1.23457e+06".
std::string plain(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

bool whole(const std::string& text, long long& out) {
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, out);
  // Parsing stops at the first foreign character, so "12abc" leaves p short of end and is refused;
  // overflow shows in ec.
  return ec == std::errc{} && p == end && !text.empty();
}

bool real(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc{} && p == end && !text.empty();
}

}  // namespace

std::string wants(const std::string& what, const std::string& value) {
  return "wants " + what + ", not '" + value + "'";
}

CLI::Validator whole_number(long long lo, long long hi, const std::string& unit) {
  const std::string what =
      "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + (unit.empty() ? "" : " " + unit);
  return CLI::Validator(
      [lo, hi, what](std::string& text) {
        long long v = 0;
        if (whole(text, v) && v >= lo && v <= hi) return std::string();
        return wants(what, text);
      },
      "");
}

CLI::Validator number_above(double floor, double most, const std::string& unit, const std::string& aside) {
  const std::string what = "a number above " + plain(floor) + " and at most " + plain(most) + " " + unit +
                           (aside.empty() ? "" : " (" + aside + ")");
  return CLI::Validator(
      [floor, most, what](std::string& text) {
        double v = 0;
        // from_chars also reads "nan" and "inf": NaN fails both comparisons, and infinity exceeds
        // a finite most. The floor itself is refused.
        if (real(text, v) && v > floor && v <= most) return std::string();
        return wants(what, text);
      },
      "");
}

}  // namespace app
