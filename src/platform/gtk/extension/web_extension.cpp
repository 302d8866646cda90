// Runs in each web process: a main-frame load whose address is on the network but on no origin
// the program lets its windows show is turned, before its request leaves, into one of the
// program's own scheme that names the address it was for. The window refuses that one when its
// answer comes, as it refuses the address itself, and stays on its page; a load cancelled here
// instead would leave the window on an empty page.
//
// Frames and everything a page loads besides its main document are left alone, and so are
// addresses off the network: the window decides those before any request.

#include "gobject/handle.h"

#include <webkit2/webkit-web-extension.h>

#include <set>
#include <string>

namespace {

using zelto::gobject::Signal;

constexpr Signal<WebKitWebPage, gboolean, WebKitURIRequest*, WebKitURIResponse*> kSendRequest{
    "send-request"};
constexpr Signal<WebKitWebExtension, void, WebKitWebPage*> kPageCreated{"page-created"};

// The message to the window that names a main-frame load stopped here.
constexpr const char* kRefusedMessage = "zelto-refused-load";

// The origins a main frame may load over the network, as "scheme://host[:port]".
std::set<std::string>& allowed() {
  static std::set<std::string> origins;
  return origins;
}

// What a refused load becomes: this, followed by its address escaped as a query.
std::string& refused_prefix() {
  static std::string prefix;
  return prefix;
}

// The origin of a network address, as the program writes origins; empty for other schemes.
std::string network_origin(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return "";
  std::string out;
  const std::string scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if ((scheme == "http" || scheme == "https") && host) {
    const std::string h = host;
    out = scheme + "://" + (h.find(':') != std::string::npos ? "[" + h + "]" : h);
    const int port = g_uri_get_port(parsed);
    if (port != -1 && port != (scheme == "https" ? 443 : 80)) out += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return out;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  const char* page_uri = webkit_web_page_get_uri(page);
  if (!uri || !page_uri) return FALSE;
  // The page's address is the one its main frame is loading: the main document's request has
  // it, and so does the response a redirect of that request follows.
  const char* main = redirected ? webkit_uri_response_get_uri(redirected) : uri;
  if (!main || g_strcmp0(main, page_uri) != 0) return FALSE;
  const std::string origin = network_origin(uri);
  if (origin.empty() || allowed().contains(origin)) return FALSE;
  if (refused_prefix().empty()) return TRUE;
  const zelto::gobject::Handle<char> escaped{g_uri_escape_string(uri, nullptr, FALSE)};
  webkit_uri_request_set_uri(request, (refused_prefix() + escaped.get()).c_str());
  // The window hears of it at once: a load the page replaces with another one at once (a click
  // among its own navigations) never gets as far as its answer.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kRefusedMessage, g_variant_new_string(uri)), nullptr, nullptr,
      nullptr);
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  zelto::gobject::connect(page, kSendRequest, on_send_request, nullptr);
}

}  // namespace

// The data: the prefix of refused loads and the origins allowed, as "(sas)".
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  auto* value = const_cast<GVariant*>(data);
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("(sas)"))) {
    const char* prefix = nullptr;
    GVariantIter* origins = nullptr;
    g_variant_get(value, "(&sas)", &prefix, &origins);
    refused_prefix() = prefix;
    const char* origin = nullptr;
    while (g_variant_iter_loop(origins, "&s", &origin)) allowed().insert(origin);
    g_variant_iter_free(origins);
  }
  zelto::gobject::connect(extension, kPageCreated, on_page_created, nullptr);
}
