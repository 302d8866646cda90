#include "status/status.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace zelto {

namespace {

// The shortest digits that read back to the same double, written out without an exponent, so
// 1.0 is «1» and 1e305 is a 1 followed by 305 zeros.
std::string shortest_fixed(double value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);

  std::string out;
  if (mantissa.front() == '-') {
    if (value != 0) out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // digits d1 d2 ... stand for d1.d2... x 10^exponent.
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::string power_text(double watts) {
  // Not reachable from parsed JSON, only from a hand-built value: NaN reads as no power and
  // infinity saturates at the largest finite power.
  if (std::isnan(watts)) watts = 0;
  const double a = std::min(std::fabs(watts), std::numeric_limits<double>::max());
  // The unit is picked before rounding, so 999.5 W stays in watts.
  if (a >= 10000) return shortest_fixed(std::round(a / 1000)) + " kW";
  if (a >= 1000) return shortest_fixed(std::round(a / 100) / 10) + " kW";
  return shortest_fixed(std::round(a)) + " W";
}

std::string duration_text(std::int64_t minutes) {
  if (minutes >= 60) {
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    if (rest == 0) return std::to_string(hours) + " h";
    return std::to_string(hours) + " h " + std::to_string(rest) + " min";
  }
  return std::to_string(std::max<std::int64_t>(minutes, 1)) + " min";
}

}  // namespace zelto
