// Parses and re-serializes one set of URLs with our parser and with libcurl's URL API, then
// prints how their times compare. The set: the inputs of urltestdata.json that parse without a
// base, and typical service addresses, keeping only those that both parsers accept.

#include <curl/curl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

// Filters candidate URLs into two lists, times each parser over both lists, and divides the CPU
// times. The benchmarks receive pointers into the Sets that main holds, so the lists must be
// complete before registration and outlive the run. Because the filter has already put each URL
// through both parsers, the timed loops don't check for refusals. Benchmark names, "ours/" or
// "curl/" followed by the set's name, are the keys by which the reporter later finds the two times
// to divide.
const char* const kServiceAddresses[] = {
    "https://zelto.example",
    "https://zelto.example/dashboard",
    "https://zelto.example/dashboard/",
    "https://zelto.example/dashboard/login",
    "https://zelto.example/dashboard/api/zelto/overview",
    "https://zelto.example:8443/dashboard/login?next=%2Fdashboard#top",
    "https://zelto.example//dashboard/api/zelto/overview",
    "https://zelto.example/prefix/dashboard/api/zelto/overview",
    "http://127.0.0.1:8080/dashboard/api/zelto/overview",
    "http://localhost:3000/dashboard/login",
    "https://www.zelto.example/help/articles/battery?lang=en&ref=tray",
    "https://zelto.example/dashboard/sites/4711/devices/inverter-1?range=24h#chart",
};

// Handles come from curl_url, so unique_ptr must release them through libcurl and not with delete.
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Parses `input` with curl and returns its serialization, or nothing when curl refuses it.
bool curl_round_trip(CURLU* handle, const std::string& input, std::string* out) {
  // The flag makes curl accept schemes it has no protocol support for, so an input is not refused
  // for its scheme's lack of support alone.
  if (curl_url_set(handle, CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  // curl allocates this string and the caller owns it, so it is copied out before curl_free.
  char* serialized = nullptr;
  if (curl_url_get(handle, CURLUPART_URL, &serialized, 0) != CURLUE_OK) return false;
  if (out != nullptr) *out = serialized;
  curl_free(serialized);
  return true;
}

std::vector<std::string> load_conformance_inputs() {
  std::vector<std::string> inputs;
  std::ifstream in(ZELTO_URL_BENCH_DATA, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // With exceptions off, a missing or malformed file gives a discarded value, which fails the
  // array check below; the caller then goes on with the service addresses alone.
  const auto data = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!data.is_array()) {
    std::fprintf(stderr, "cannot read %s\n", ZELTO_URL_BENCH_DATA);
    return inputs;
  }
  for (const auto& test : data) {
    // The object check must come first, as looking up a key in a string entry would throw. A test
    // without a "failure" key counts as one that parses.
    if (!test.is_object() || !test["base"].is_null() || test.value("failure", false)) continue;
    inputs.push_back(test["input"].get<std::string>());
  }
  return inputs;
}

struct Sets {
  std::vector<std::string> all;      // conformance inputs and service addresses
  std::vector<std::string> service;  // service addresses only
};

Sets build_sets() {
  CurlUrl handle(curl_url());
  int refused_by_ours = 0;
  int refused_by_curl = 0;
  // Runs both parsers even when ours refuses, so one input can raise both counters. Of 10 inputs,
  // with 2 refused by ours, 3 by curl and 1 of these by both, 6 remain, not 5.
  auto both_accept = [&](const std::string& input) {
    const bool ours = zelto::url::parse(input).has_value();
    // curl takes C strings, so inputs with NUL cannot reach it.
    const bool curl =
        input.find('\0') == std::string::npos && curl_round_trip(handle.get(), input, nullptr);
    refused_by_ours += ours ? 0 : 1;
    refused_by_curl += curl ? 0 : 1;
    return ours && curl;
  };
  Sets sets;
  int conformance = 0;
  for (const std::string& input : load_conformance_inputs()) {
    ++conformance;
    if (both_accept(input)) sets.all.push_back(input);
  }
  for (const char* address : kServiceAddresses) {
    if (both_accept(address)) {
      sets.all.push_back(address);
      sets.service.push_back(address);
    }
  }
  std::fprintf(stderr,
               "set: %zu URLs: %d conformance inputs that parse without a base and %zu service "
               "addresses, less those refused (by ours: %d, by curl: %d)\n",
               sets.all.size(), conformance, std::size(kServiceAddresses), refused_by_ours,
               refused_by_curl);
  return sets;
}

// One iteration is a pass over the whole list, so the reported time grows with its length.
// Dereferencing the result relies on build_sets having dropped what this parser refuses.
void parse_ours(benchmark::State& state, const std::vector<std::string>* inputs) {
  for (auto _ : state) {
    for (const std::string& input : *inputs) {
      auto url = zelto::url::parse(input);
      std::string href = url->href();
      benchmark::DoNotOptimize(href.data());
      benchmark::ClobberMemory();
    }
  }
  // Turns passes into URLs for the rate: 1000 iterations over 12 URLs count as 12000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs->size()));
}

void parse_curl(benchmark::State& state, const std::vector<std::string>* inputs) {
  // Created outside the timed loop, so its allocation is not measured; freeing each serialized
  // string is, as is destroying href in parse_ours.
  CurlUrl handle(curl_url());
  for (auto _ : state) {
    for (const std::string& input : *inputs) {
      curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
      char* serialized = nullptr;
      curl_url_get(handle.get(), CURLUPART_URL, &serialized, 0);
      benchmark::DoNotOptimize(serialized);
      benchmark::ClobberMemory();
      curl_free(serialized);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs->size()));
}

// Keeps the CPU time of each benchmark (steadier than wall time on a shared machine), the median
// when repetitions give one.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

  // A median replaces any time stored from single runs and blocks later ones from overwriting it.
  // Without a median, the last run reported stands.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          times_[name] = run.GetAdjustedCPUTime();
          medians_[name] = true;
        }
      } else if (!medians_[name]) {
        times_[name] = run.GetAdjustedCPUTime();
      }
    }
  }

  void print_ratio(const std::string& set) {
    const double ours = times_["ours/" + set];
    const double curl = times_["curl/" + set];
    // A benchmark that did not run, for instance one filtered out on the command line, reads as 0
    // here, and no ratio is printed. Times of 300 and 400 print 0.750; below 1 means ours took
    // less.
    if (ours > 0 && curl > 0)
      std::printf("ratio ours/curl (%s, CPU time): %.3f\n", set.c_str(), ours / curl);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const Sets sets = build_sets();
  if (sets.all.empty()) return 1;
  benchmark::RegisterBenchmark("ours/all", parse_ours, &sets.all);
  benchmark::RegisterBenchmark("curl/all", parse_curl, &sets.all);
  benchmark::RegisterBenchmark("ours/service", parse_ours, &sets.service);
  benchmark::RegisterBenchmark("curl/service", parse_curl, &sets.service);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  reporter.print_ratio("all");
  reporter.print_ratio("service");
  curl_global_cleanup();
  return 0;
}
