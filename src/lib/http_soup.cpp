// The transfer on libsoup: the library the web engine maps into this process anyway, so the client
// brings no HTTP or TLS library of its own (and TLS goes through the same GIO module as the
// engine's network process, whose pages the system keeps once for both).

#include <libsoup/soup.h>

#include <mutex>

#include "lib/http.h"
#include "lib/http_rules.h"

namespace zelto {
namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

struct ContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

// Runs the client's own context as the calling thread's default while it lives: the session's
// work and the request's callbacks happen there, in the thread that asked.
class OwnContext {
 public:
  explicit OwnContext(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~OwnContext() { g_main_context_pop_thread_default(context_); }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace

struct HttpClient {
  std::mutex mutex;  // one request at a time; the session keeps connections alive between them
  std::unique_ptr<GMainContext, ContextUnref> context{g_main_context_new()};
  Owned<SoupSession> session;
  guint limit_ms = 0;
};

namespace {

constexpr gsize kChunk = 64 * 1024;

// What one call of http_get learns while its transfer runs.
struct Transfer {
  explicit Transfer(std::size_t max_body) : body(max_body) {}
  Owned<GCancellable> cancel{g_cancellable_new()};
  Owned<GInputStream> stream;
  GError* failed = nullptr;
  int sends = 0;
  bool timed_out = false;
  bool done = false;
  bool complete = false;
  long status = 0;
  bool head = false;
  std::optional<std::uint64_t> declared;  // the length the head gave
  std::uint64_t received = 0;
  BodyReader body;
};

// Each time the request is about to go out. libsoup sends it again on a fresh connection when a
// reused one closes without answering; the service must see one request per call.
void on_starting(SoupMessage*, gpointer data) {
  auto& t = *static_cast<Transfer*>(data);
  if (++t.sends > 1) g_cancellable_cancel(t.cancel.get());
}

gboolean on_limit(gpointer data) {
  auto& t = *static_cast<Transfer*>(data);
  t.timed_out = true;
  g_cancellable_cancel(t.cancel.get());
  return G_SOURCE_REMOVE;
}

void end(Transfer& t, bool complete) {
  t.complete = complete;
  // A transfer that ends early takes its connection with it: closing the stream alone would have
  // libsoup read the rest of the body to keep the connection.
  if (!complete) g_cancellable_cancel(t.cancel.get());
  if (t.stream) g_input_stream_close(t.stream.get(), nullptr, nullptr);
  t.done = true;
}

void read_more(Transfer& t);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto& t = *static_cast<Transfer*>(data);
  GError* error = nullptr;
  GBytes* const bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!bytes) {
    t.failed = error;
    end(t, false);
    return;
  }
  gsize size = 0;
  const auto* piece = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  t.received += size;
  const bool taken = size == 0 || t.body.take({piece, size});
  g_bytes_unref(bytes);
  if (size == 0) {
    // libsoup takes the end of a connection that was to close anyway for the end of the body,
    // also before the length the head declared.
    end(t, !t.declared || t.received == *t.declared);
    return;
  }
  if (!taken) {
    end(t, false);
    return;
  }
  read_more(t);
}

void read_more(Transfer& t) {
  g_input_stream_read_bytes_async(t.stream.get(), kChunk, G_PRIORITY_DEFAULT, t.cancel.get(),
                                  on_read, &t);
}

struct Sent {
  Transfer* transfer;
  SoupMessage* message;
};

void on_sent(GObject* session, GAsyncResult* result, gpointer data) {
  const Sent sent = *static_cast<Sent*>(data);
  delete static_cast<Sent*>(data);
  auto& t = *sent.transfer;
  GError* error = nullptr;
  t.stream.reset(soup_session_send_finish(SOUP_SESSION(session), result, &error));
  if (!t.stream) {
    t.failed = error;
    end(t, false);
    return;
  }
  // libsoup answers the interim heads itself: this is the final one.
  t.status = static_cast<long>(soup_message_get_status(sent.message));
  t.head = true;
  SoupMessageHeaders* const headers = soup_message_get_response_headers(sent.message);
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    t.declared = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  }
  if (!t.body.head(t.status, t.declared)) {
    end(t, false);
    return;
  }
  read_more(t);
}

}  // namespace

Result<std::shared_ptr<HttpClient>> build_http_client(std::chrono::milliseconds limit) {
  auto client = std::make_shared<HttpClient>();
  const OwnContext own(client->context.get());
  // No cookie jar (the caller sends the cookies), and the body as the service sent it, as no
  // Accept-Encoding goes out: the size limit is the answer's own.
  client->session.reset(
      soup_session_new_with_options("user-agent", std::string(kUserAgent).c_str(), nullptr));
  if (!client->session) return fail("cannot create an HTTP session");
  soup_session_remove_feature_by_type(client->session.get(), SOUP_TYPE_CONTENT_DECODER);
  client->limit_ms = static_cast<guint>(limit.count());
  return client;
}

HttpResult http_get(HttpClient& client, const std::string& url,
                    const std::vector<HttpHeader>& headers, std::size_t max_body) {
  if (auto checked = check_headers(headers); !checked) return fail(checked.error().message);
  GError* error = nullptr;
  GUri* const parsed =
      g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  if (!parsed) {
    const std::string why = error->message;
    g_error_free(error);
    return fail(why);
  }
  const std::string scheme = g_uri_get_scheme(parsed);
  if (scheme != "http" && scheme != "https") {
    g_uri_unref(parsed);
    return fail("the scheme " + scheme + " is not HTTP");
  }
  const Owned<SoupMessage> message{soup_message_new_from_uri("GET", parsed)};
  g_uri_unref(parsed);
  if (!message) return fail("the address forms no request");
  // A redirect is an answer like any other: its target is not asked for.
  soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
  // Nor does a 401 get an answer of libsoup's: the status is the caller's, read before any of the
  // body. (Without its auth manager the session would read a 401's whole body, as for a retry;
  // turned off for the message, it does not.)
  soup_message_disable_feature(message.get(), SOUP_TYPE_AUTH_MANAGER);
  SoupMessageHeaders* const request = soup_message_get_request_headers(message.get());
  for (const auto& h : headers)
    soup_message_headers_append(request, h.name.c_str(), h.value.c_str());

  std::lock_guard lock(client.mutex);
  const OwnContext own(client.context.get());
  Transfer transfer(max_body);
  const gulong starting =
      g_signal_connect(message.get(), "starting", G_CALLBACK(on_starting), &transfer);
  GSource* const limit = g_timeout_source_new(client.limit_ms);
  g_source_set_callback(limit, on_limit, &transfer, nullptr);
  g_source_attach(limit, client.context.get());
  soup_session_send_async(client.session.get(), message.get(), G_PRIORITY_DEFAULT,
                          transfer.cancel.get(), on_sent, new Sent{&transfer, message.get()});
  while (!transfer.done) g_main_context_iteration(client.context.get(), TRUE);
  g_source_destroy(limit);
  g_source_unref(limit);
  g_signal_handler_disconnect(message.get(), starting);
  // What the session still has to finish for this message (a dropped connection's end) runs now,
  // while nothing of this frame is referenced any more.
  while (g_main_context_iteration(client.context.get(), FALSE)) {
  }

  std::string why;
  if (transfer.failed) {
    why = transfer.failed->message;
    g_error_free(transfer.failed);
  }
  if (!transfer.head) {
    if (transfer.sends > 1) return fail("the connection closed without an answer");
    if (transfer.timed_out) return fail("the request took longer than its limit");
    return fail(why.empty() ? "the request failed" : why);
  }
  return HttpResponse{transfer.status, transfer.body.finish(transfer.complete)};
}

}  // namespace zelto
