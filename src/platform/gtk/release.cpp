// A hidden window's page gives its memory back: after a while out of sight its web process ends,
// which frees what the page and its drawing took. The view stays, and the page's address is kept;
// the next show loads that page again in a new web process. Cookies are
// stored on disk, so a sign-in survives.

#include <malloc.h>

#include "platform/gtk/shell.h"

namespace zelto::platform::gtk {
namespace {

bool heap_release_pending = false;  // UI thread only

gboolean on_idle_heap_release(gpointer) {
  heap_release_pending = false;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

gboolean on_release_due(gpointer data) {
  Window& w = *static_cast<Window*>(data);
  // A page still loading is let be for another while: ending it would lose where it was going.
  if (webkit_web_view_is_loading(w.view)) return G_SOURCE_CONTINUE;
  w.release_timer = 0;
  if (gtk_widget_get_visible(GTK_WIDGET(w.window)) || !webkit_web_view_get_uri(w.view)) {
    return G_SOURCE_REMOVE;
  }
  w.page_released = true;
  w.released_uri = webkit_web_view_get_uri(w.view);
  w.page_loaded = false;
  webkit_web_view_terminate_web_process(w.view);
  return G_SOURCE_REMOVE;
}

}  // namespace

void cancel_page_release(Window& w) {
  if (w.release_timer != 0) g_source_remove(w.release_timer);
  w.release_timer = 0;
}

void page_hidden(Window& w) {
  if (!w.release_page_after || w.page_released) return;
  cancel_page_release(w);
  const auto ms = w.release_page_after->count();
  w.release_timer = g_timeout_add(static_cast<guint>(ms), on_release_due, &w);
}

void page_to_show(Window& w) {
  cancel_page_release(w);
  if (!w.page_released) return;
  w.page_released = false;
  // The show waits for this load as for a window's first page. The view forgot its address with
  // the process (and going to its history's current entry then loads nothing), so the page is
  // loaded anew at the address it had.
  webkit_web_view_load_uri(w.view, w.released_uri.c_str());
}

void release_free_heap_when_idle() {
  if (heap_release_pending) return;
  heap_release_pending = true;
  g_idle_add_full(G_PRIORITY_LOW, on_idle_heap_release, nullptr, nullptr);
}

}  // namespace zelto::platform::gtk
