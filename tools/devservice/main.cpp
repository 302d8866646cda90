// zelto-devservice: the stand-in Zelto service on loopback, for the demo and the tests.

#include "options.h"
#include "server.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv) {
  using namespace zelto::devservice;
  const zelto::Result<Options> parsed =
      parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::fprintf(stderr, "zelto-devservice: %s\n\n%s", parsed.error().message.c_str(),
                 usage().c_str());
    return 2;
  }
  const Options& options = *parsed;
  if (options.help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the service

  const zelto::Result<std::unique_ptr<Service>> started = start_service(options);
  if (!started) {
    std::fprintf(stderr, "zelto-devservice: %s\n", started.error().message.c_str());
    return 1;
  }
  const std::unique_ptr<Service>& service = *started;

  const zelto::gobject::Handle<GMainLoop> loop(g_main_loop_new(nullptr, FALSE));
  const auto quit = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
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
