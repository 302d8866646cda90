#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zelto::devservice {

using zelto::Result;

struct Options {
  int http_port = 0;  // 0: the system picks a free port
  bool https = false;
  int https_port = 0;
  std::string cert_file;
  std::string key_file;
  std::string scenario_file;
  bool demo = false;
  std::string account = "demo@zelto.example";
  std::string password = "solar-demo";
  std::string log_file;
  double grid_period = 180;  // seconds the demo grid stays on, then off
  bool help = false;
};

std::string usage();

// The options, or why the command line cannot be used.
Result<Options> parse_options(const std::vector<std::string>& args);

}  // namespace zelto::devservice
