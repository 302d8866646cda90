#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "status/status.h"

namespace zelto {
namespace {

TEST(PowerText, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  // Huge values keep their shortest digits and are padded with zeros, never given an exponent.
  const std::string e305_kw = "1" + std::string(305, '0') + " kW";
  const std::string dbl_max_kw = "17976931348623156" + std::string(289, '0') + " kW";
  const struct {
    double watts;
    std::string expected;
  } cases[] = {
      {0, "0 W"},
      {480, "480 W"},
      {-480, "480 W"},
      {999.5, "1000 W"},
      {1000, "1 kW"},
      {1049, "1 kW"},
      {1050, "1.1 kW"},
      {1234, "1.2 kW"},
      {9949, "9.9 kW"},
      {9950, "10 kW"},
      {10499, "10 kW"},
      {10500, "11 kW"},
      {15600, "16 kW"},
      // Rounding and sign edges.
      {-0.0, "0 W"},
      {0.4, "0 W"},
      {-0.4, "0 W"},
      {0.5, "1 W"},
      {10.5, "11 W"},
      {-1050, "1.1 kW"},
      {-15600, "16 kW"},
      {999.4, "999 W"},
      {9999.9, "10 kW"},
      // Huge values are written out in full, never with an exponent.
      {1e20, "100000000000000000 kW"},
      {1.5e22, "15000000000000000000 kW"},
      {1e308, e305_kw},
      {DBL_MAX, dbl_max_kw},
      {-DBL_MAX, dbl_max_kw},
      // Only a hand-built value can carry these.
      {std::nan(""), "0 W"},
      {inf, dbl_max_kw},
      {-inf, dbl_max_kw},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(power_text(c.watts), c.expected) << "watts " << c.watts;
  }
}

TEST(DurationText, Table) {
  const struct {
    std::int64_t minutes;
    std::string expected;
  } cases[] = {
      {0, "1 min"},
      {59, "59 min"},
      {60, "1 h"},
      {61, "1 h 1 min"},
      {255, "4 h 15 min"},
      {1440, "24 h"},
      {1, "1 min"},
      {119, "1 h 59 min"},
      {-5, "1 min"},
      {std::numeric_limits<std::int64_t>::min(), "1 min"},
      {std::numeric_limits<std::int64_t>::max(), "153722867280912930 h 7 min"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(duration_text(c.minutes), c.expected) << "minutes " << c.minutes;
  }
}

}  // namespace
}  // namespace zelto
