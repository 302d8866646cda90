// The cookie header for a URL from the web views' shared cookie store.

#include "platform/gtk/shell.h"

#include <condition_variable>
#include <mutex>

namespace zelto::platform {
namespace gtk {
namespace {

constexpr std::chrono::seconds cookie_timeout{5};

// Shared with the store's callback, which may come after the asker gave up.
struct Pending {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<std::string> header;
};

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
  for (GList* item = cookies.get(); item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    if (!header.empty()) header += "; ";
    header += soup_cookie_get_name(cookie);
    header += '=';
    header += soup_cookie_get_value(cookie);
  }
  finish(**pending, std::move(header));
}

void ask_store(const std::string& url, const std::shared_ptr<Pending>& pending) {
  WebKitCookieManager* const cookies = shell().cookies;
  if (!cookies) {
    finish(*pending, std::nullopt);
    return;
  }
  webkit_cookie_manager_get_cookies(cookies, url.c_str(), nullptr, on_cookies,
                                    new std::shared_ptr<Pending>(pending));
}

}  // namespace
}  // namespace gtk

std::optional<std::string> cookie_header(std::string_view url) {
  auto pending = std::make_shared<gtk::Pending>();
  std::string uri(url);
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
