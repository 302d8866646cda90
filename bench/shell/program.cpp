// The program as it starts for real, with what the measurement needs added: it prints "loaded"
// when the popover page has loaded, and with ZELTO_BENCH_VIEW=FILE it writes the View it shows to
// FILE five seconds later (the first answer is in by then), for the floor to show the same.
// Nothing else differs from zelto-desktop.

#include <glib.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <variant>

#include "lib/app.h"
#include "lib/view.h"
#include "platform/platform.h"

namespace {

gboolean write_view(gpointer) {
  const std::string path = ::getenv("ZELTO_BENCH_VIEW");
  const std::string partial = path + ".part";
  {
    std::ofstream out(partial);
    out << zelto::view_text(zelto::build_view());
  }
  std::rename(partial.c_str(), path.c_str());
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  auto client = zelto::build_http_client(zelto::PollSchedule{}.request_limit);
  zelto::hand_client_to_setup(std::move(client).value());
  zelto::platform::Config config = zelto::app_config();
  config.setup = [] {
    zelto::Result<void> set = zelto::setup();
    zelto::platform::on_page_load("popover", [] {
      std::puts("loaded");
      std::fflush(stdout);
      static bool asked = false;
      if (!asked && ::getenv("ZELTO_BENCH_VIEW")) g_timeout_add_seconds(5, write_view, nullptr);
      asked = true;
    });
    return set;
  };
  const auto result = zelto::platform::run(config);
  zelto::platform::exit(result.exit_code);
}
