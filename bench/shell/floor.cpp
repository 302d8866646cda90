// The floor of the engine: the least a GTK program needs to load the popover page in one hidden
// WebKitGTK window, with the program's engine settings. Prints "loaded" when the page has loaded,
// then idles.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "gobject/handle.h"
#include "platform/gtk/engine.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PAGE\n", argv[0]);
    return 2;
  }
  zelto::platform::gtk::prepare_engine_environment();
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 340, 500);
  WebKitWebContext* context = webkit_web_context_new();
  zelto::platform::gtk::configure_engine(context);
  WebKitSettings* settings = zelto::platform::gtk::builtin_page_settings();
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  gtk_widget_realize(window);
  zelto::gobject::connect(
      view, zelto::gobject::Signal<WebKitWebView, void, WebKitLoadEvent>{"load-changed"},
      [](WebKitWebView*, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_FINISHED) {
          std::puts("loaded");
          std::fflush(stdout);
        }
      },
      nullptr);
  const std::string uri = std::string("file://") + argv[1];
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  gtk_main();
}
