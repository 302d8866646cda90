// The built-in pages: served from the program's own scheme, decompressed on first use.

#include "platform/gtk/shell.h"

#include <cstdint>

namespace zelto::platform::gtk {

namespace {

// Default-constructed, this is a plain-text 404 without a body, which is what each `return {}` in
// answer() sends; `{500}` and `{403}` change only the status.
struct Answer {
  unsigned status = 404;
  const char* content_type = "text/plain; charset=utf-8";
  GBytes* body = nullptr;  // borrowed; an empty body when null
};

// Looks a file up by the address's path alone: "<scheme>://localhost/app/main.js?v=2" finds
// "app/main.js", since the query is not part of the path. A port, user info or another host gives
// 404.
Answer answer(Shell& s, const char* uri) {
  const gobject::Handle<GUri> parsed{g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)};
  if (!parsed || g_strcmp0(g_uri_get_host(parsed.get()), "localhost") != 0 ||
      g_uri_get_port(parsed.get()) != -1 || g_uri_get_userinfo(parsed.get()) != nullptr) {
    return {};
  }
  // A view into `parsed`, which has to outlive both lookups.
  std::string_view path = g_uri_get_path(parsed.get());
  if (!path.starts_with('/')) return {};
  path.remove_prefix(1);
  const auto file = s.files.find(path);
  if (file == s.files.end()) return {};

  auto cached = s.decompressed.find(path);
  if (cached == s.decompressed.end()) {
    std::optional<std::string> content = decompress(file->second->brotli);
    // A failure is not cached, so the next request for the file tries again.
    if (!content) return {500};
    // Copied, because `content` ends with this block while the cache keeps the bytes.
    Bytes bytes{g_bytes_new(content->data(), content->size())};
    cached = s.decompressed.emplace(file->first, std::move(bytes)).first;
  }
  return {200, file->second->content_type.c_str(), cached->second.get()};
}

// Whether the request comes from a window made for the program's own pages. A remote page in
// another window (the dashboard's) gets nothing, whether as a page, a frame, an image or a script.
bool from_own_pages(const Shell& s, WebKitURISchemeRequest* request) {
  WebKitWebView* const view = webkit_uri_scheme_request_get_web_view(request);
  if (!view) return false;
  for (const auto& [label, window] : s.windows) {
    if (window->view == view) return window->own_pages;
  }
  // A view that belongs to no listed window counts as foreign.
  return false;
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  Shell& s = shell();
  // The sender is checked before the address, so a foreign page gets the same 403 whether or not
  // the file exists.
  const Answer a = from_own_pages(s, request)
                       ? answer(s, webkit_uri_scheme_request_get_uri(request))
                       : Answer{403};
  const Bytes empty{g_bytes_new_static("", 0)};
  GBytes* const body = a.body ? a.body : empty.get();

  // The stream holds its own reference to the bytes, so `empty` may go when this handler returns.
  const Ref<GInputStream> stream{g_memory_input_stream_new_from_bytes(body)};
  const Ref<WebKitURISchemeResponse> response{
      webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(body))};
  webkit_uri_scheme_response_set_status(response.get(), a.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), a.content_type);
  SoupMessageHeaders* const headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Goes out with every answer, errors included.
  soup_message_headers_append(headers, "Content-Security-Policy",
                              s.config.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// Names the one host that answer() accepts, without a port.
std::string local_prefix() {
  return shell().config.scheme + "://localhost/";
}

// Needs `s.context` to be set already; build_context() creates it first.
void register_scheme(Shell& s) {
  webkit_web_context_register_uri_scheme(s.context.get(), s.config.scheme.c_str(), on_request,
                                         nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(s.context.get()), s.config.scheme.c_str());
}

}  // namespace zelto::platform::gtk
