#include "options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace zelto::devservice {
namespace {

// The whole text has to be one number: from_chars takes no leading space or plus sign, and
// stopping before the end, as in 80x, is refused. A number too large for int comes back as an
// error in ec, while 70000 parses and then fails the range check.
std::optional<int> parse_port(std::string_view text) {
  int port = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

std::optional<double> parse_seconds(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads inf and nan, so a plain test for greater than 0 would let inf through.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value <= 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// The defaults named here are plain text, so a change to those in Options has to be repeated by
// hand.
std::string usage() {
  return "Usage: zelto-devservice [options]\n"
         "  --http-port N        HTTP port on 127.0.0.1 (0 picks a free one; default 0)\n"
         "  --https-port N       also serve HTTPS on this port; needs --cert and --key\n"
         "  --cert FILE          PEM certificate for HTTPS\n"
         "  --key FILE           PEM private key for HTTPS\n"
         "  --scenario FILE      initial scenario (JSON object)\n"
         "  --demo               the demo scenario: a live home whose readings drift\n"
         "  --account EMAIL      the demo account (default demo@zelto.example)\n"
         "  --password TEXT      its password (default solar-demo)\n"
         "  --log FILE           append every request to FILE, one JSON line each\n"
         "  --grid-period SECS   demo: how long the grid stays on and off (default 180)\n";
}

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options options;
  bool https_port_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }
    const auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    const auto flag = [&](bool& target) -> std::optional<std::string> {
      if (inline_value) return name + " takes no value";
      target = true;
      return std::nullopt;
    };

    std::optional<std::string> error;
    if (name == "--help" || name == "-h") {
      error = flag(options.help);
    } else if (name == "--demo") {
      error = flag(options.demo);
    } else if (name == "--http-port" || name == "--https-port") {
      const auto text = value();
      const auto port = text ? parse_port(*text) : std::nullopt;
      if (!port) {
        error = name + " needs a port number from 0 to 65535";
      } else if (name == "--http-port") {
        options.http_port = *port;
      } else {
        options.https_port = *port;
        https_port_given = true;
      }
    } else if (name == "--grid-period") {
      const auto text = value();
      const auto seconds = text ? parse_seconds(*text) : std::nullopt;
      if (!seconds) {
        error = "--grid-period needs a number of seconds greater than 0";
      } else {
        options.grid_period = *seconds;
      }
    } else if (name == "--cert" || name == "--key" || name == "--scenario" || name == "--log" ||
               name == "--account" || name == "--password") {
      const auto text = value();
      if (!text || (text->empty() && name != "--password")) {
        error = name + " needs a value";
      } else if (name == "--cert") {
        options.cert_file = *text;
      } else if (name == "--key") {
        options.key_file = *text;
      } else if (name == "--scenario") {
        options.scenario_file = *text;
      } else if (name == "--log") {
        options.log_file = *text;
      } else if (name == "--account") {
        options.account = *text;
      } else {
        options.password = *text;
      }
    } else {
      error = "unknown option " + args[i];
    }
    if (error) return fail(*error);
  }

  if (options.cert_file.empty() != options.key_file.empty()) {
    return fail("--cert and --key go together");
  }
  if (https_port_given && options.cert_file.empty()) {
    return fail("--https-port needs --cert and --key");
  }
  options.https = !options.cert_file.empty();
  if (options.demo && !options.scenario_file.empty()) {
    return fail("--demo and --scenario exclude each other");
  }
  return options;
}

}  // namespace zelto::devservice
