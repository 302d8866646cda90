// The program as main() starts it, with a shorter poll schedule, for the tests of how it reacts to
// what the polls bring. ZELTO_TEST_SCHEDULE="hidden,open,limit" in milliseconds; the program's own
// schedule when it is unset. The real schedule has a test of its own against zelto-desktop.

#include <cstdio>
#include <cstdlib>

#include "lib/app.h"

namespace {

bool parse_schedule(const char* text, zelto::PollSchedule& schedule) {
  long hidden = 0, open = 0, limit = 0;
  char end = 0;
  if (std::sscanf(text, "%ld,%ld,%ld%c", &hidden, &open, &limit, &end) != 3) return false;
  if (hidden <= 0 || open <= 0 || limit <= 0) return false;
  schedule.hidden = std::chrono::milliseconds(hidden);
  schedule.open = std::chrono::milliseconds(open);
  schedule.request_limit = std::chrono::milliseconds(limit);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  zelto::PollSchedule schedule;
  if (const char* text = std::getenv("ZELTO_TEST_SCHEDULE");
      text && !parse_schedule(text, schedule)) {
    std::fprintf(stderr, "ZELTO_TEST_SCHEDULE: \"%s\" is not hidden,open,limit in ms\n", text);
    return 2;
  }
  zelto::run({argv + 1, argv + argc}, schedule);
}
