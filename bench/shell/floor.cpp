// The floor of the engine: the least a GTK program needs to load the popover page in one hidden
// WebKitGTK window, with the program's engine settings. Prints "loaded" when the page has loaded,
// then idles.
//
//   shell_floor [--poll SECONDS] PAGE [VIEW]
//
// With a VIEW file (a View as the program sends it, bench/shell/program.cpp writes one) the page
// is given that View in place of the program's bridge, by a script of the page's own: the engine
// then shows what the program shows, without the program.
//
// With --poll it also asks $ZELTO_URL's overview every SECONDS from a thread of its own, as the
// program's poller does but with nothing done with the answer: a plain libcurl GET on one handle
// that keeps its connection, with the library's defaults. The request's query says "floor=1", so
// that the service's log tells it from the program's.

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "gobject/handle.h"
#include "platform/gtk/engine.h"

namespace {

// A bridge that answers the page's first question with the View and everything else with
// nothing, as a page whose calls all succeed sees it.
std::string view_bridge(const std::string& view) {
  return "Object.defineProperty(window, '__ZELTO__', {value: Object.freeze({"
         "invoke: (command) => Promise.resolve(command === 'get_state' ? " +
         view +
         " : null),"
         "listen: () => {}})});";
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// Opened as the program opens it (at run time, the same library), on the polling thread.
void poll_forever(std::string url, long seconds) {
  void* const library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "shell_floor: %s\n", dlerror());
    std::exit(1);
  }
  const auto global_init = reinterpret_cast<CURLcode (*)(long)>(dlsym(library, "curl_global_init"));
  const auto easy_init = reinterpret_cast<CURL* (*)()>(dlsym(library, "curl_easy_init"));
  const auto easy_setopt =
      reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(dlsym(library, "curl_easy_setopt"));
  const auto easy_perform =
      reinterpret_cast<CURLcode (*)(CURL*)>(dlsym(library, "curl_easy_perform"));
  if (!global_init || !easy_init || !easy_setopt || !easy_perform ||
      global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "shell_floor: libcurl is not usable\n");
    std::exit(1);
  }
  CURL* const handle = easy_init();
  easy_setopt(handle, CURLOPT_URL, url.c_str());
  easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
  for (;;) {
    easy_perform(handle);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* const usage = "usage: %s [--poll SECONDS] PAGE [VIEW]\n";
  const char* const name = argv[0];
  long poll_seconds = 0;
  if (argc >= 3 && std::strcmp(argv[1], "--poll") == 0) {
    poll_seconds = std::strtol(argv[2], nullptr, 10);
    argc -= 2;
    argv += 2;
  }
  const char* const url = ::getenv("ZELTO_URL");
  if (argc < 2 || argc > 3 || poll_seconds < 0 || (poll_seconds > 0 && !url)) {
    std::fprintf(stderr, usage, name);
    return 2;
  }
  std::string view;
  if (argc == 3) {
    std::ifstream in(argv[2]);
    std::ostringstream text;
    text << in.rdbuf();
    view = text.str();
    if (!in || view.empty()) {
      std::fprintf(stderr, "%s: cannot read the View in %s\n", name, argv[2]);
      return 2;
    }
  }
  if (poll_seconds > 0) {
    std::thread(poll_forever, std::string(url) + "/dashboard/api/zelto/overview?floor=1",
                poll_seconds)
        .detach();
  }
  zelto::platform::gtk::prepare_engine_environment();
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 340, 500);
  WebKitWebContext* context = webkit_web_context_new();
  zelto::platform::gtk::configure_engine(context);
  WebKitSettings* settings = zelto::platform::gtk::builtin_page_settings();
  GtkWidget* view_widget;
  if (view.empty()) {
    view_widget = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  } else {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(view_bridge(view).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                          settings, "user-content-manager", content, nullptr));
  }
  gtk_container_add(GTK_CONTAINER(window), view_widget);
  gtk_widget_show(view_widget);
  gtk_widget_realize(window);
  zelto::gobject::connect(
      view_widget, zelto::gobject::Signal<WebKitWebView, void, WebKitLoadEvent>{"load-changed"},
      [](WebKitWebView*, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_FINISHED) {
          std::puts("loaded");
          std::fflush(stdout);
        }
      },
      nullptr);
  const std::string uri = std::string("file://") + argv[1];
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_widget), uri.c_str());
  gtk_main();
}
