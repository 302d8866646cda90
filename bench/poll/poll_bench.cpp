// The poller's own CPU per poll: the cycle the hidden program runs every 30 seconds (fetch the
// overview, derive, store; no UI work when nothing changed) and the heap release after it, N times
// against the stand-in service on loopback, with the fake desktop behind the seam. Prints the
// process's CPU per poll (getrusage) and each step's median (the thread's CPU clock).
//
//   build/bench/poll/poll_bench [POLLS [GAP_MS]]     default 2000 polls, back to back
//
// GAP_MS sleeps between polls, so that each starts with cold caches as in the program; the
// figures exclude the sleep. Under perf: perf record -g build/bench/poll/poll_bench 5000

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "lib/heap.h"
#include "lib/poller.h"
#include "lib/shared.h"
#include "support/devservice.h"

namespace {

using Micros = double;

Micros thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

Micros micros(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

Micros median(std::vector<Micros> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int run(long polls, long gap_ms) {
  using namespace zelto;
  const PollSchedule schedule;
  // The first polls set the status and warm the connection; they are not counted.
  bool first = true;
  for (int i = 0; i < 3; ++i) {
    poll_cycle(first, schedule);
    release_free_heap();
  }
  if (shared().status.get().state != "live") {
    std::fprintf(stderr, "the service's answer did not give a live status\n");
    return 1;
  }

  std::vector<Micros> cycle, release;
  cycle.reserve(static_cast<std::size_t>(polls));
  release.reserve(static_cast<std::size_t>(polls));
  Micros total = 0, process = 0;
  for (long i = 0; i < polls; ++i) {
    if (gap_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    // The fake's record of cookie queries would grow with every poll; the program keeps none.
    fake::state().cookie_queries.clear();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const Micros t0 = thread_cpu();
    poll_cycle(first, schedule);
    const Micros t1 = thread_cpu();
    release_free_heap();
    const Micros t2 = thread_cpu();
    getrusage(RUSAGE_SELF, &after);
    cycle.push_back(t1 - t0);
    release.push_back(t2 - t1);
    process += micros(after.ru_utime) - micros(before.ru_utime) + micros(after.ru_stime) -
               micros(before.ru_stime);
    total += t2 - t0;
  }
  if (shared().status.get().state != "live") {
    std::fprintf(stderr, "the status left live during the run\n");
    return 1;
  }

  const auto n = static_cast<double>(polls);
  std::printf("polls %ld, gap %ld ms\n", polls, gap_ms);
  std::printf("process CPU per poll (getrusage): %.1f us\n", process / n);
  std::printf(
      "poller thread CPU per poll: mean %.1f us; median poll_cycle %.1f us, "
      "release_free_heap %.1f us\n",
      total / n, median(cycle), median(release));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelto;
  const long polls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000;
  const long gap_ms = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (polls <= 0 || gap_ms < 0) {
    std::fprintf(stderr, "usage: %s [POLLS [GAP_MS]]\n", argv[0]);
    return 2;
  }

  auto started = testing::start_devservice(ZELTO_DEVSERVICE, {});
  if (!started) {
    std::fprintf(stderr, "stand-in service: %s\n", started.error().message.c_str());
    return 1;
  }
  const testing::DevService& service = started.value();
  const auto session = service.sign_in();
  if (!session) {
    std::fprintf(stderr, "stand-in service: no session\n");
    return 1;
  }
  ::setenv("ZELTO_URL", service.http_url.c_str(), 1);

  // The hidden popover, signed in, nothing left to ask: the program's state between polls.
  fake::reset();
  fake::state().windows["popover"] = fake::Window{};
  fake::state().cookies = "zelto_session=" + *session;
  auto record = std::make_unique<Shared>();
  record->client = build_http_client(PollSchedule{}.request_limit).value();
  record->settings.set(Settings{.asked_login_item = true});
  record->settings_path = "/nonexistent/settings.json";
  register_shared(std::move(record));

  // On a thread of its own, as in the program: the poller's allocations then come from an arena
  // of their own, which the heap release treats otherwise than the main thread's.
  int code = 0;
  std::thread([&] { code = run(polls, gap_ms); }).join();
  return code;
}
