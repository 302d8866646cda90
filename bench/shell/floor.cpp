// The floor of the engine: the least a GTK program needs to load the popover page in one hidden
// WebKitGTK window, with the program's engine settings. Prints "loaded" when the page has loaded,
// then idles.
//
// With a VIEW file (a View as the program sends it, bench/shell/program.cpp writes one) the page
// is given that View in place of the program's bridge, by a script of the page's own: the engine
// then shows what the program shows, without the program.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s PAGE [VIEW]\n", argv[0]);
    return 2;
  }
  std::string view;
  if (argc == 3) {
    std::ifstream in(argv[2]);
    std::ostringstream text;
    text << in.rdbuf();
    view = text.str();
    if (!in || view.empty()) {
      std::fprintf(stderr, "%s: cannot read the View in %s\n", argv[0], argv[2]);
      return 2;
    }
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
