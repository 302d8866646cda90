// The program as it starts for real, with one addition for the measurement: it prints "loaded"
// when the popover page has loaded. Nothing else differs from zelto-desktop.

#include <cstdio>
#include <variant>

#include "lib/app.h"
#include "platform/platform.h"

int main() {
  auto client = zelto::build_http_client(zelto::PollSchedule{}.request_limit);
  zelto::hand_client_to_setup(std::move(client).value());
  zelto::platform::Config config = zelto::app_config();
  config.setup = [] {
    zelto::Result<void> set = zelto::setup();
    zelto::platform::on_page_load("popover", [] {
      std::puts("loaded");
      std::fflush(stdout);
    });
    return set;
  };
  const auto result = zelto::platform::run(config);
  zelto::platform::exit(result.exit_code);
}
