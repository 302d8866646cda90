/*
 * Checks when a change from one status to the next is worth a notification, and what it says. In
 * these cases a message appears only when both statuses are live and both know the grid state, and
 * that state differs. The reading helper builds most of the statuses, a few are altered by hand,
 * and the table passes each pair to power_notification, with nullopt standing for silence.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "print.h"
#include "status/status.h"

namespace zelto {
namespace {

// Leaves out fields such as battery power, tooltip and read time, so these statuses are only as
// complete as the notification cases need.
Status reading(const char* state, bool grid_on, std::int64_t percent = 76,
               std::optional<std::string> runway = std::nullopt, const char* noun = "Grid") {
  Status s;
  s.state = state;
  s.percent = percent;
  // Any runway implies discharging, so the charging case has to overwrite the direction itself.
  s.direction = runway ? "discharging" : "idle";
  s.runway = runway;
  s.grid_on = grid_on;
  s.grid_noun = noun;
  s.solar = "0 W";
  s.load = "0 W";
  s.title = std::to_string(percent) + "%";
  return s;
}

TEST(PowerNotification, Table) {
  Status charging_off = reading("live", false, 76, "Full in about 2 h");
  charging_off.direction = "charging";
  // Stays live with the grid on, so the change is still announced and the missing percent shows as
  // 0.
  Status no_percent = reading("live", true);
  no_percent.percent.reset();
  // An empty grid state is not the same as off: treated as false, it would announce an outage.
  Status unknown_grid = reading("live", false);
  unknown_grid.grid_on.reset();

  // Noun and percent must come from the next status, as the row going from Generator at 10% to
  // Grid at 9% shows.
  const struct {
    const char* name;
    Status previous;
    Status next;
    std::optional<Notification> expected;
  } cases[] = {
      {"grid off with runway", reading("live", true),
       reading("live", false, 76, "About 4 h 15 min left"),
       Notification{"Grid is off", "Running on battery at 76%. About 4 h 15 min left."}},
      {"grid off, battery idle", reading("live", true), reading("live", false),
       Notification{"Grid is off", "Running on battery at 76%."}},
      {"grid off while charging", reading("live", true), charging_off,
       Notification{"Grid is off", "Running on battery at 76%. Full in about 2 h."}},
      {"generator back", reading("live", false),
       reading("live", true, 80, std::nullopt, "Generator"),
       Notification{"Generator is back", "Battery at 80%."}},
      {"texts from the new status", reading("live", true, 10, std::nullopt, "Generator"),
       reading("live", false, 9, std::nullopt, "Grid"),
       Notification{"Grid is off", "Running on battery at 9%."}},
      {"absent percent reads 0", reading("live", false), no_percent,
       Notification{"Grid is back", "Battery at 0%."}},
      {"from stale", reading("stale", true), reading("live", false), std::nullopt},
      {"from unreachable", unreachable_status(reading("live", true)), reading("live", false),
       std::nullopt},
      {"to stale", reading("live", true), reading("stale", false), std::nullopt},
      {"to sample", reading("live", true), reading("sample", false), std::nullopt},
      {"from loading", placeholder_status("loading", "Zelto"), reading("live", false),
       std::nullopt},
      {"to signed-out", reading("live", true), placeholder_status("signed-out", "Zelto"),
       std::nullopt},
      {"grid stays on", reading("live", true), reading("live", true, 50), std::nullopt},
      {"grid stays off", reading("live", false), reading("live", false, 50), std::nullopt},
      {"grid state unknown", reading("live", true), unknown_grid, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(power_notification(c.previous, c.next), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelto
