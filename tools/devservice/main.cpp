// zelto-devservice: the stand-in Zelto service on loopback, for the demo and the tests.

#include "options.h"
#include "server.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv) {
  using namespace zelto::devservice;
  auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "zelto-devservice: %s\n\n%s", error->c_str(), usage().c_str());
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the service

  auto started = start_service(options);
  if (auto* error = std::get_if<std::string>(&started)) {
    std::fprintf(stderr, "zelto-devservice: %s\n", error->c_str());
    return 1;
  }
  const auto& service = std::get<std::unique_ptr<Service>>(started);

  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                g_main_loop_unref);
  const auto quit = [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, quit, loop.get());
  g_unix_signal_add(SIGINT, quit, loop.get());

  std::printf("http http://127.0.0.1:%u\n", service->http_port);
  if (service->https_port != 0) std::printf("https https://127.0.0.1:%u\n", service->https_port);
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(loop.get());

  // GCC 12's leak checker crashes on the dynamic TLS that the TLS module leaves in GLib's worker
  // threads (a bogus DTLS range) and turns a clean exit into a failure. After serving HTTPS, leave
  // without the exit-time checks; this can go with a toolchain whose sanitizers read glibc's DTV
  // correctly.
  if (options.https) {
    std::fflush(nullptr);
    _exit(0);
  }
  return 0;
}
