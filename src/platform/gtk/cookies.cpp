// The cookie header for a URL from the web views' shared cookie store.

#include "platform/gtk/shell.h"
#include "platform/gtk/signals.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace zelto::platform {
namespace gtk {
namespace {

// Limits the wait on the UI thread as well as on other threads.
constexpr std::chrono::seconds cookie_timeout{5};

// The last answer of the store, kept until the store says its cookies changed or the first of
// them expires: a poll then costs the UI thread and the network process nothing.
struct Cache {
  std::mutex mutex;
  unsigned generation = 0;  // counts the store's changes
  std::optional<std::string> url;
  std::string header;
  gint64 expires_us = G_MAXINT64;  // wall clock, of the first cookie to expire
};

Cache& cache() {
  static Cache* const instance = new Cache;  // never destroyed: the poller may still read it
  return *instance;
}

void on_store_changed(WebKitCookieManager*, gpointer) {
  Cache& c = cache();
  const std::lock_guard lock(c.mutex);
  ++c.generation;
  c.url.reset();
}

std::optional<std::string> cached_header(const std::string& url) {
  Cache& c = cache();
  const std::lock_guard lock(c.mutex);
  if (c.url != url || g_get_real_time() >= c.expires_us) return std::nullopt;
  return c.header;
}

// Shared with the store's callback, which may come after the asker gave up.
struct Pending {
  std::string url;
  unsigned generation = 0;  // of the cache when the store was asked
  std::mutex mutex;
  std::condition_variable answered;
  // Kept apart from header, because an empty optional is also a finished answer: the store failed.
  bool done = false;
  std::optional<std::string> header;
};

// Both fields change under the lock, so a waiter that sees done also sees the header. Notifying
// after the unlock lets it take the mutex at once.
void finish(Pending& pending, std::optional<std::string> header) {
  {
    const std::lock_guard lock(pending.mutex);
    pending.header = std::move(header);
    pending.done = true;
  }
  pending.answered.notify_all();
}

struct CookieListFree {
  void operator()(GList* list) const {
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  }
};

void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<Pending>> pending{
      static_cast<std::shared_ptr<Pending>*>(data)};
  gobject::Handle<GError> error;
  const std::unique_ptr<GList, CookieListFree> cookies{
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, error.out())};
  if (error) {
    finish(**pending, std::nullopt);
    return;
  }
  std::string header;
  gint64 expires_us = G_MAXINT64;
  for (GList* item = cookies.get(); item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    if (!header.empty()) header += "; ";
    header += soup_cookie_get_name(cookie);
    header += '=';
    header += soup_cookie_get_value(cookie);
    if (GDateTime* expires = soup_cookie_get_expires(cookie)) {
      expires_us = std::min(expires_us, g_date_time_to_unix(expires) * G_USEC_PER_SEC);
    }
  }
  {
    // Kept only when the store did not change while it answered.
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    if (c.generation == (*pending)->generation) {
      c.url = (*pending)->url;
      c.header = header;
      c.expires_us = expires_us;
    }
  }
  finish(**pending, std::move(header));
}

void ask_store(const std::string& url, const std::shared_ptr<Pending>& pending) {
  WebKitCookieManager* const cookies = shell().cookies;
  if (!cookies) {
    finish(*pending, std::nullopt);
    return;
  }
  static bool watching = false;
  if (!watching) {
    watching = true;
    gobject::connect(cookies, signals::cookies_changed, on_store_changed, nullptr);
  }
  {
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    pending->generation = c.generation;
  }
  pending->url = url;
  webkit_cookie_manager_get_cookies(cookies, url.c_str(), nullptr, on_cookies,
                                    new std::shared_ptr<Pending>(pending));
}

}  // namespace
}  // namespace gtk

std::optional<std::string> cookie_header(std::string_view url) {
  std::string uri(url);
  if (auto header = gtk::cached_header(uri)) return header;
  auto pending = std::make_shared<gtk::Pending>();
  if (on_ui_thread()) {
    // The answer comes through this same loop.
    gtk::ask_store(uri, pending);
    gtk::iterate_until([&] { return pending->done; }, gtk::cookie_timeout);
  } else {
    if (!gtk::loop_running()) return std::nullopt;
    post([uri, pending] { gtk::ask_store(uri, pending); });
    std::unique_lock lock(pending->mutex);
    pending->answered.wait_for(lock, gtk::cookie_timeout, [&] { return pending->done; });
  }
  const std::lock_guard lock(pending->mutex);
  return pending->header;
}

}  // namespace zelto::platform
