/*
 * Runs a small web service on the loopback addresses: a sign-in with session cookies, a few HTML
 * pages and a JSON overview whose answer is bent by the current scenario. An accepted connection
 * goes through on_incoming, for TLS also through on_handshake, to hand_over, which wraps it in a
 * recording tap and gives it to libsoup. For each request libsoup calls on_early, which logs it,
 * and then on_request, which picks a handler by path. Handlers share one Service holding the
 * sessions, the log and the scenario, and callbacks carry raw pointers to it, so it must outlive
 * the server and pending answers.
 */
#include "server.h"

#include "pages.h"
#include "tap.h"

#include <gio/gunixsocketaddress.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace zelto::devservice {

namespace {

constexpr const char* kConnectionKey = "zelto-devservice-connection";
// Hangs on the message, not on the connection, because a connection can carry many requests and
// each logged one has its own serial.
constexpr const char* kLogSerialKey = "zelto-devservice-log-serial";
constexpr std::string_view kSessionCookie = "zelto_session";

using ErrorPtr = gobject::Handle<GError>;

constexpr gobject::Signal<GSocketService, gboolean, GSocketConnection*, GObject*> kIncoming{
    "incoming"};
constexpr gobject::Signal<SoupServerMessage, void> kDisconnected{"disconnected"};

// Each of the four 32-bit words gives eight hex digits, highest four bits first, so an id has 32
// characters. A word 0x1a2b3c4d adds "1a2b3c4d", and leading zeros are kept, which keeps the
// length fixed.
std::string new_session_id() {
  static std::random_device device;
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t word = device();
    for (int shift = 28; shift >= 0; shift -= 4) id += hex[(word >> shift) & 0xF];
  }
  return id;
}

// --- connections -------------------------------------------------------------------------------

void hand_over(Listener& listener, GIOStream* stream, GSocketConnection* socket) {
  GPtr<GSocketAddress> local(g_socket_connection_get_local_address(socket, nullptr));
  GPtr<GSocketAddress> remote(g_socket_connection_get_remote_address(socket, nullptr));
  // Without both addresses there is nothing to hang the record on or to give to libsoup, so the
  // connection is not passed on and the caller's references are simply released.
  if (!local || !remote) return;
  auto connection = std::make_shared<Connection>();
  connection->scheme = listener.scheme;
  connection->port = listener.port;
  // Incremented before use, so that ids start above 0; log_request writes 0 for a request that has
  // no connection record.
  connection->id = ++listener.service->connections;
  // The record holds its own reference to the socket, because finish_hand needs the descriptor to
  // force a reset long after this function has returned.
  connection->socket.reset(G_SOCKET(g_object_ref(g_socket_connection_get_socket(socket))));
  // libsoup writes a reply's head and its body apart. With Nagle's algorithm the body would wait
  // for the client's delayed acknowledgement of the head, 40 ms on every request; a server in
  // front of the real service sends both at once.
  g_socket_set_option(connection->socket.get(), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  // libsoup hands this very address object back with each request, which ties the request to
  // the bytes recorded for its connection.
  g_object_set_data_full(G_OBJECT(remote.get()), kConnectionKey,
                         new std::shared_ptr<Connection>(connection),
                         [](gpointer p) { delete static_cast<std::shared_ptr<Connection>*>(p); });
  // By now the record hangs on the remote address. That has to come before the accept, since
  // connection_of finds it only there once requests arrive.
  GPtr<GIOStream> tap(tap_stream_new(stream, connection));
  ErrorPtr error;
  soup_server_accept_iostream(listener.service->server.get(), tap.get(), local.get(), remote.get(),
                              error.out());
}

// What on_handshake needs once the asynchronous handshake is over. The callback takes ownership of
// it, whether the handshake succeeded or not.
struct Handshake {
  Listener* listener;
  GPtr<GSocketConnection> socket;
};

// Adopts both the handshake record and the TLS stream, so each way out frees them. A failed
// handshake never reaches hand_over, and libsoup does not hear of that connection.
void on_handshake(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Handshake> handshake(static_cast<Handshake*>(data));
  GPtr<GIOStream> tls(G_IO_STREAM(source));  // the reference taken in on_incoming
  ErrorPtr error;
  if (g_tls_connection_handshake_finish(G_TLS_CONNECTION(source), result, error.out())) {
    hand_over(*handshake->listener, tls.get(), handshake->socket.get());
  }
}

// TRUE tells the socket service that the connection has been dealt with. Plain HTTP passes the
// same object twice, as the stream to read and as the source of the addresses; with TLS the two
// differ.
gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
  auto& listener = *static_cast<Listener*>(data);
  if (listener.scheme == "http") {
    hand_over(listener, G_IO_STREAM(socket), socket);
    return TRUE;
  }
  // TLS is set up here rather than by libsoup so that the tap sits above it and sees plain text.
  ErrorPtr error;
  GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(socket),
                                               listener.service->certificate.get(), error.out());
  if (tls == nullptr) return TRUE;
  // The signal only lends the socket for the length of this call, while the handshake goes on
  // after it, hence the extra reference.
  auto* handshake =
      new Handshake{&listener, GPtr<GSocketConnection>(G_SOCKET_CONNECTION(g_object_ref(socket)))};
  g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, nullptr, on_handshake,
                                   handshake);
  return TRUE;
}

// Returns a copy of the shared pointer, so the record stays alive for the caller even if libsoup
// lets go of the address meanwhile. Callers must allow for null, which means no address or no
// record on it.
std::shared_ptr<Connection> connection_of(SoupServerMessage* msg) {
  GSocketAddress* remote = soup_server_message_get_remote_address(msg);
  if (remote == nullptr) return nullptr;
  auto* p = static_cast<std::shared_ptr<Connection>*>(
      g_object_get_data(G_OBJECT(remote), kConnectionKey));
  return p != nullptr ? *p : nullptr;
}

// Listens on 127.0.0.1 and, on the same port, on ::1, so that "localhost" reaches the service
// whichever of the two a client tries first. Without an IPv6 loopback it makes do with IPv4.
Result<void> listen(Service& service, const std::string& scheme, int port, unsigned& bound) {
  for (int attempt = 0;; ++attempt) {
    GPtr<GSocketService> socket_service(g_socket_service_new());
    // A new service accepts at once, and adding a second address cancels that accept; a client
    // that connected in between would be accepted by the cancelled call and dropped. So it
    // starts only once both addresses are in.
    g_socket_service_stop(socket_service.get());
    auto* listener = G_SOCKET_LISTENER(socket_service.get());
    GPtr<GInetAddress> v4(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GPtr<GSocketAddress> address(g_inet_socket_address_new(v4.get(), static_cast<guint16>(port)));
    GPtr<GSocketAddress> effective;
    ErrorPtr error;
    if (!g_socket_listener_add_address(listener, address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, effective.out(),
                                       error.out())) {
      return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error->message);
    }
    // With port 0 the system picks a number, known only from the effective address. It is read
    // back here because the IPv6 address below must use the same one, and it is also what the
    // caller gets.
    bound = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective.get()));

    GPtr<GInetAddress> v6(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV6));
    GPtr<GSocketAddress> address6(g_inet_socket_address_new(v6.get(), static_cast<guint16>(bound)));
    if (!g_socket_listener_add_address(listener, address6.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, error.out())) {
      // Someone else holds [::1] on the port the system gave us: try another port.
      if (port == 0 && attempt < 8 &&
          g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE)) {
        // Leaving this round releases the socket service and its IPv4 listener, so the next round
        // starts afresh and asks for a new port.
        continue;
      }
    }
    // Each listener has its own heap allocation, so the raw pointer given to on_incoming below
    // stays good when a second listener joins the container.
    auto& added = service.listeners.emplace_back(
        std::make_unique<Listener>(Listener{&service, scheme, bound, std::move(socket_service)}));
    gobject::connect(added->socket_service.get(), kIncoming, on_incoming, added.get());
    // Comes after the signal is connected, so that no connection can be accepted before there is a
    // handler for it.
    g_socket_service_start(added->socket_service.get());
    return {};
  }
}

// libsoup keeps a connection open for the next request only while it has a listener of its own;
// connections handed to it, as all of ours are, do not count. So it gets one that nobody can reach:
// a Unix socket in the abstract namespace, named after this process and never advertised.
Result<void> keep_connections_alive(Service& service) {
  ErrorPtr error;
  GPtr<GSocket> socket(g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, error.out()));
  const std::string name = "zelto-devservice-" + std::to_string(getpid()) + "-keepalive";
  GPtr<GSocketAddress> address(
      g_unix_socket_address_new_with_type(name.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT));
  // The steps run in order and stop at the first that fails, which leaves its reason in `error`.
  // Dropping the socket then brings every failure, that of g_socket_new included, to the single
  // report below.
  if (socket &&
      (!g_socket_bind(socket.get(), address.get(), FALSE, error.out()) ||
       !g_socket_listen(socket.get(), error.out()) ||
       !soup_server_listen_socket(service.server.get(), socket.get(),
                                  static_cast<SoupServerListenOptions>(0), error.out()))) {
    socket.reset();
  }
  if (!socket) {
    return fail(std::string("cannot set up the keep-alive listener: ") + error->message);
  }
  return {};
}

// --- requests ------------------------------------------------------------------------------------

std::string header(SoupServerMessage* msg, const char* name) {
  // A missing header becomes an empty string, so callers cannot tell it from one sent empty.
  const char* value =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return value != nullptr ? value : "";
}

// The session cookie's values in every Cookie header of the request.
std::vector<std::string> session_ids(SoupServerMessage* msg) {
  std::vector<std::string> ids;
  SoupMessageHeadersIter iter;
  const char* name = nullptr;
  const char* value = nullptr;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    if (g_ascii_strcasecmp(name, "Cookie") != 0) continue;
    for (auto& id : cookie_values(value, kSessionCookie)) ids.push_back(std::move(id));
  }
  return ids;
}

// One known id is enough, so a stale cookie sent beside a valid one does not sign the client out.
bool signed_in(const Service& service, SoupServerMessage* msg) {
  const auto ids = session_ids(msg);
  return std::any_of(ids.begin(), ids.end(),
                     [&](const std::string& id) { return service.sessions.contains(id); });
}

std::string scheme_of(SoupServerMessage* msg) {
  const auto connection = connection_of(msg);
  return connection ? connection->scheme : "http";
}

void log_request(Service& service, SoupServerMessage* msg, const std::optional<RawHead>& head,
                 const Connection* connection) {
  // Made an array explicitly, so that a request without headers is logged with [] and not null.
  // Each header becomes a [name, value] pair, which keeps repeated names and their order, as an
  // object would not.
  nlohmann::ordered_json headers = nlohmann::ordered_json::array();
  std::string path;
  std::string query;
  // The recorded head is preferred because it has the target as the client sent it. It is split at
  // the first '?': "/a?b=1?c" gives the path "/a" and the query "b=1?c". A target in another form,
  // or no recorded head, falls back to the URI libsoup parsed.
  if (head && head->target.starts_with('/')) {
    const auto mark = head->target.find('?');
    path = head->target.substr(0, mark);
    if (mark != std::string::npos) query = head->target.substr(mark + 1);
  } else {
    GUri* uri = soup_server_message_get_uri(msg);
    path = g_uri_get_path(uri);
    query = g_uri_get_query(uri) != nullptr ? g_uri_get_query(uri) : "";
  }
  if (head) {
    for (const auto& [name, value] : head->headers) headers.push_back({name, value});
  } else {
    SoupMessageHeadersIter iter;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(msg));
    while (soup_message_headers_iter_next(&iter, &name, &value)) headers.push_back({name, value});
  }
  // Monotonic time is in microseconds, so 2500000 after the start is logged as 2500 ms. Setting
  // the system clock cannot make entries run backwards.
  const auto ms = (g_get_monotonic_time() - service.started_monotonic) / 1000;
  nlohmann::ordered_json entry = {{"method", soup_server_message_get_method(msg)},
                                  {"path", path},
                                  {"query", query},
                                  {"headers", headers},
                                  {"scheme", connection ? connection->scheme : "http"},
                                  {"connection", connection ? connection->id : 0},
                                  {"ms", ms}};
  // One line for each request, flushed at once so that a reader following the file sees it without
  // delay. Text that is not UTF-8 is replaced, where the default handler would throw. The "sent"
  // count is added later and only to the entry in memory, so it never appears in the file.
  if (service.log_file) {
    const std::string line =
        entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::fputs(line.c_str(), service.log_file.get());
    std::fflush(service.log_file.get());
  }
  service.log.push_back(std::move(entry));
  // The serial is the number of requests logged before this one, and clearing the log does not
  // restart it. It ties the message to its entry without holding a pointer into the log.
  g_object_set_data_full(G_OBJECT(msg), kLogSerialKey, new std::uint64_t(service.logged++),
                         [](gpointer p) { delete static_cast<std::uint64_t*>(p); });
}

// The request's entry in the log, unless the log was cleared since.
nlohmann::ordered_json* log_entry(Service& service, std::uint64_t serial) {
  // An entry's index is its serial less log_base. If the log is cleared after five requests,
  // log_base is 5: serial 5 is then index 0, and serial 3 gives null. The first test must come
  // first, because the unsigned subtraction would wrap.
  if (serial < service.log_base || serial - service.log_base >= service.log.size()) return nullptr;
  return &service.log[serial - service.log_base];
}

// Empty for requests that were never logged, such as those under /_control/.
std::optional<std::uint64_t> log_serial(SoupServerMessage* msg) {
  const auto* serial = static_cast<std::uint64_t*>(g_object_get_data(G_OBJECT(msg), kLogSerialKey));
  return serial ? std::optional(*serial) : std::nullopt;
}

// Runs as soon as a request's head is read, so the log keeps the order of arrival.
void on_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  const auto connection = connection_of(msg);
  std::optional<RawHead> head;
  if (connection) {
    // Counted before the control path is sorted out below, so control requests count too. One sent
    // earlier on the same connection makes an overview request a reused one for close_reused.
    ++connection->requests;
    head = take_head(connection->raw);
    // A different method means that the recorded bytes and libsoup's parsing are out of step. The
    // head is dropped, so this request is logged from libsoup's view, and the recording is marked
    // lost.
    if (head && head->method != soup_server_message_get_method(msg)) {
      head.reset();
      connection->raw.lost = true;
    }
  }
  if (std::string_view(path).starts_with("/_control/")) return;
  log_request(service, msg, head, connection.get());
}

// --- answers -------------------------------------------------------------------------------------

void answer(SoupServerMessage* msg, unsigned status, const char* type, const std::string& body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                               "no-store");
  // The body is copied, so callers may pass a temporary string. Its size is given explicitly, so a
  // zero byte in a scenario's raw body does not end it early.
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void answer_html(SoupServerMessage* msg, unsigned status, const std::string& page) {
  answer(msg, status, "text/html; charset=utf-8", page);
}

void answer_json(SoupServerMessage* msg, unsigned status, const nlohmann::json& value) {
  answer(msg, status, "application/json", dump(value));
}

void answer_empty(SoupServerMessage* msg, unsigned status) {
  soup_server_message_set_status(msg, status, nullptr);
}

void redirect(SoupServerMessage* msg, unsigned status, const char* location) {
  // Written out, not through soup_server_message_set_redirect: that one makes the target absolute
  // from a request URI that does not know about the TLS set up here.
  soup_server_message_set_status(msg, status, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location", location);
}

bool read_method(SoupServerMessage* msg) {
  const char* method = soup_server_message_get_method(msg);
  // Comparing pointers works here because libsoup interns method names: equal methods are the same
  // string. The same holds for the other method tests in the handlers, but not for a name from
  // elsewhere, such as the one in RawHead.
  return method == SOUP_METHOD_GET || method == SOUP_METHOD_HEAD;
}

void method_not_allowed(SoupServerMessage* msg, const char* allow) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", allow);
  answer_json(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, {{"error", "method not allowed"}});
}

// Over TLS a new cookie reads "zelto_session=<id>; Path=/; HttpOnly; SameSite=Lax; Secure".
// Clearing uses the same name and path with Max-Age=0, since a browser replaces a stored cookie
// only when these match.
std::string session_cookie(const std::string& value, bool secure, bool clear) {
  std::string cookie = std::string(kSessionCookie) + "=" + value + "; Path=/";
  if (clear) cookie += "; Max-Age=0";
  cookie += "; HttpOnly; SameSite=Lax";
  if (secure) cookie += "; Secure";
  return cookie;
}

// Bytes written by hand on a connection taken over from libsoup.
struct RawAnswer {
  GPtr<GIOStream> stream;
  std::string bytes;
};

// Takes ownership of `raw` and frees it only in the callback, because the stream must live until
// the asynchronous close has finished. The result is ignored: nothing is left to do with the
// connection either way.
void close_raw(RawAnswer* raw) {
  g_io_stream_close_async(
      raw->stream.get(), G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        g_io_stream_close_finish(G_IO_STREAM(source), result, nullptr);
        delete static_cast<RawAnswer*>(data);
      },
      raw);
}

// Takes the connection from libsoup, writes `bytes` (none at all when empty) and closes it.
void send_raw(SoupServerMessage* msg, std::string bytes) {
  auto* raw =
      new RawAnswer{GPtr<GIOStream>(soup_server_message_steal_connection(msg)), std::move(bytes)};
  // There may be no connection left to take, and then there is nobody to answer.
  if (!raw->stream) {
    delete raw;
  } else if (raw->bytes.empty()) {
    close_raw(raw);
  } else {
    // The write does not copy its buffer, which is why the bytes live in RawAnswer until the
    // callback. That closes the connection whether or not the write succeeded.
    g_output_stream_write_all_async(
        g_io_stream_get_output_stream(raw->stream.get()), raw->bytes.data(), raw->bytes.size(),
        G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
          close_raw(static_cast<RawAnswer*>(data));
        },
        raw);
  }
}

// An answer written by hand a piece at a time: chunked, trickled or reset part way. The log entry
// of its request counts the body bytes that went out ("sent").
struct HandAnswer {
  Service* service;
  // The serial rather than a pointer to the entry, because the log can be cleared between two
  // pieces. The entry is looked up anew after each write.
  std::optional<std::uint64_t> serial;
  GPtr<GIOStream> stream;
  std::shared_ptr<Connection> connection;
  std::string body;
  // Body bytes handed to the stream so far. The head and the framing of chunks are not counted, so
  // reset_after and "sent" are both measured in body bytes.
  std::size_t offset = 0;
  std::size_t slice = 64 * 1024;
  guint tick_ms = 0;  // between pieces; 0: as fast as the client reads
  bool chunked = false;
  std::optional<std::uint64_t> reset_after;
  // Must not change while a write is under way, since GIO reads straight from it. write_piece
  // therefore runs only after the previous write has finished.
  std::string pending;  // the bytes being written now
};

void write_piece(HandAnswer* hand);

// Ends the answer and deletes `hand`, so callers must return without touching it again. The linger
// option has to be set before the close, which is what acts on it.
void finish_hand(HandAnswer* hand, bool reset) {
  if (reset && hand->connection && hand->connection->socket) {
    // Closing with a zero linger time sends a reset instead of an orderly end.
    const struct linger hard { 1, 0 };
    setsockopt(g_socket_get_fd(hand->connection->socket.get()), SOL_SOCKET, SO_LINGER, &hard,
               sizeof hard);
  }
  // The close outlasts `hand`, so the stream moves into a record of its own.
  close_raw(new RawAnswer{std::move(hand->stream), {}});
  delete hand;
}

// Runs after the head as well as after each piece; after the head, offset is still 0. Each call
// starts the next step, so there is never more than one write or timer for an answer.
void on_piece_written(GObject* source, GAsyncResult* result, gpointer data) {
  auto* hand = static_cast<HandAnswer*>(data);
  gsize written = 0;
  const bool ok =
      g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, &written, nullptr) != FALSE;
  if (!ok) return finish_hand(hand, false);  // the client went away
  if (auto* entry = hand->serial ? log_entry(*hand->service, *hand->serial) : nullptr) {
    (*entry)["sent"] = hand->offset;
  }
  // Only a piece of the body waits for the timer. Once the whole body is out, the closing chunk or
  // the end of the connection follows without a pause.
  if (hand->tick_ms > 0 && hand->offset < hand->body.size()) {
    g_timeout_add(
        hand->tick_ms,
        [](gpointer p) {
          write_piece(static_cast<HandAnswer*>(p));
          return G_SOURCE_REMOVE;
        },
        hand);
  } else {
    write_piece(hand);
  }
}

// Writes the next piece of the body, or ends the answer.
void write_piece(HandAnswer* hand) {
  // Tested before the end of the body, so a limit equal to the body's size still resets, and a
  // chunked answer then gets no closing chunk. A limit of 0 resets right after the head.
  if (hand->reset_after && hand->offset >= *hand->reset_after) return finish_hand(hand, true);
  if (hand->offset >= hand->body.size()) {
    // `pending` itself tells whether the closing chunk has gone out: the first pass writes it, the
    // second finds it there and finishes. No piece of the body can look like it, because a piece
    // has at least one byte and so never the size 0.
    if (hand->chunked && hand->pending != "0\r\n\r\n") {
      hand->pending = "0\r\n\r\n";
    } else {
      return finish_hand(hand, false);
    }
  } else {
    std::size_t n = std::min(hand->slice, hand->body.size() - hand->offset);
    if (hand->reset_after) {
      // Cuts the last piece to end exactly at the limit. With reset_after at 100000 the pieces are
      // 65536 and 34464 bytes, and the next call resets.
      n = std::min<std::size_t>(n, *hand->reset_after - hand->offset);
    }
    const std::string_view piece(hand->body.data() + hand->offset, n);
    hand->offset += n;
    if (hand->chunked) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      // Chunk sizes are in hex: 65536 bytes go out as "10000", a line end, the bytes and another
      // line end.
      hand->pending = size + std::string(piece) + "\r\n";
    } else {
      hand->pending = piece;
    }
  }
  g_output_stream_write_all_async(g_io_stream_get_output_stream(hand->stream.get()),
                                  hand->pending.data(), hand->pending.size(), G_PRIORITY_DEFAULT,
                                  nullptr, on_piece_written, hand);
}

void send_by_hand(Service& service, SoupServerMessage* msg, const Scenario& scenario,
                  std::string payload) {
  auto* hand = new HandAnswer{};
  hand->service = &service;
  // The serial and the connection record are looked up while the message still has its connection,
  // which is taken from it just below.
  hand->serial = log_serial(msg);
  hand->connection = connection_of(msg);
  hand->stream.reset(soup_server_message_steal_connection(msg));
  if (!hand->stream) {
    delete hand;
    return;
  }
  hand->body = std::move(payload);
  hand->chunked = scenario.chunked;
  hand->reset_after = scenario.reset_after;
  if (scenario.trickle_ms > 0) {
    // Evenly spaced pieces, the last one going out when the time is up.
    const std::size_t pieces = std::clamp<std::size_t>(scenario.trickle_ms / 50, 1,
                                                       std::max<std::size_t>(hand->body.size(), 1));
    // About one piece every 50 ms, but never more pieces than bytes. For 1000 ms and 4096 bytes
    // there are 20 pieces, 50 ms apart, of 205 bytes, the last of 201. Four bytes over the same
    // time go out singly, 250 ms apart. A time under 50 ms gives one piece after that time.
    hand->tick_ms = static_cast<guint>(scenario.trickle_ms / pieces);
    // Rounded up, so that the pieces counted above are enough for the whole body; rounding down
    // would leave a remainder for an extra one. The minimum of 1 matters for an empty body.
    hand->slice = std::max<std::size_t>((hand->body.size() + pieces - 1) / pieces, 1);
  }
  std::ostringstream head;
  head << "HTTP/1.1 " << scenario.status << ' ' << soup_status_get_phrase(scenario.status)
       << "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n";
  if (scenario.chunked) {
    head << "Transfer-Encoding: chunked\r\n";
  } else {
    head << "Content-Length: " << hand->body.size() << "\r\n";
  }
  head << "Connection: close\r\n\r\n";
  hand->pending = head.str();
  if (auto* entry = hand->serial ? log_entry(service, *hand->serial) : nullptr) {
    (*entry)["sent"] = 0;
  }
  // The head goes out at once; the first piece of the body one tick later when trickled.
  g_output_stream_write_all_async(g_io_stream_get_output_stream(hand->stream.get()),
                                  hand->pending.data(), hand->pending.size(), G_PRIORITY_DEFAULT,
                                  nullptr, on_piece_written, hand);
}

nlohmann::json document_for(const Service& service, const Scenario& scenario) {
  // The demo wins over a document given in the same scenario. Elapsed time comes from the
  // monotonic clock, in microseconds, so 2500000 becomes 2.5 seconds.
  if (scenario.demo) {
    const double elapsed =
        static_cast<double>(g_get_monotonic_time() - service.started_monotonic) / 1e6;
    return demo_document(service.started_at, elapsed, service.options.grid_period);
  }
  if (scenario.document) return *scenario.document;
  return default_document(service.started_at);
}

// Answers the overview by the scenario; true when the connection was taken over for it.
bool answer_overview(Service& service, SoupServerMessage* msg, const Scenario& scenario) {
  const auto connection = connection_of(msg);
  // on_early has already counted this request, so the first on a connection sees 1 and only later
  // ones exceed it.
  if (scenario.close || (scenario.close_reused && connection && connection->requests > 1)) {
    send_raw(msg, "");
    return true;
  }
  std::string payload = overview_payload(scenario, document_for(service, scenario));
  // Comes before cut_short, so a scenario that asks for both is answered by hand.
  if (written_by_hand(scenario)) {
    send_by_hand(service, msg, scenario, std::move(payload));
    return true;
  }
  // Declares 1024 bytes more than it sends: a payload of 2000 bytes is announced as 3024. The
  // close that follows leaves the client with a body that is visibly incomplete.
  if (scenario.cut_short) {
    std::ostringstream head;
    head << "HTTP/1.1 " << scenario.status << ' ' << soup_status_get_phrase(scenario.status)
         << "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: "
         << payload.size() + 1024 << "\r\nConnection: close\r\n\r\n";
    send_raw(msg, head.str() + payload);
    return true;
  }
  answer(msg, static_cast<unsigned>(scenario.status), "application/json", payload);
  return false;
}

// An overview request waiting out its delay. It holds a reference to the message, which must
// survive a client that leaves early, and its own copy of the scenario.
struct Delayed {
  Service* service;
  GPtr<SoupServerMessage> msg;
  Scenario scenario;
  gulong disconnected_handler = 0;
  bool gone = false;
};

// The signal handler is removed first because it points to `delayed`, which is freed on return.
// Only an answer left to libsoup needs the unpause; a connection that was taken over is no longer
// libsoup's to go on with, and for a client that has gone there is nothing to send.
gboolean on_delay_over(gpointer data) {
  std::unique_ptr<Delayed> delayed(static_cast<Delayed*>(data));
  SoupServerMessage* msg = delayed->msg.get();
  g_signal_handler_disconnect(msg, delayed->disconnected_handler);
  if (!delayed->gone && !answer_overview(*delayed->service, msg, delayed->scenario)) {
    soup_server_message_unpause(msg);
  }
  return G_SOURCE_REMOVE;
}

void overview(Service& service, SoupServerMessage* msg) {
  if (!read_method(msg)) return method_not_allowed(msg, "GET, HEAD");
  // Taken as it is now, so that a request keeps the scenario it arrived under.
  const Scenario scenario = service.scenario;
  // Checked before the delay, so a request without a session is refused at once and never gets the
  // scenario's status, body or faults.
  if (scenario.require_session && !signed_in(service, msg)) {
    return answer_json(msg, SOUP_STATUS_UNAUTHORIZED, {{"error", "unauthorized"}});
  }
  if (scenario.delay_ms == 0) {
    answer_overview(service, msg, scenario);
    return;
  }
  // Paused, not slept on: other requests go on meanwhile.
  soup_server_message_pause(msg);
  auto* delayed = new Delayed{
      &service, GPtr<SoupServerMessage>(SOUP_SERVER_MESSAGE(g_object_ref(msg))), scenario};
  delayed->disconnected_handler = gobject::connect(
      msg, kDisconnected, [](SoupServerMessage*, Delayed* d) { d->gone = true; }, delayed);
  g_timeout_add_full(G_PRIORITY_DEFAULT, scenario.delay_ms, on_delay_over, delayed, nullptr);
}

// Keeps a missing field apart from an empty one, because login accepts only a form that has both
// fields. The value is copied, so it does not depend on the table.
std::optional<std::string> form_field(GHashTable* form, const char* name) {
  const auto* value = static_cast<const char*>(g_hash_table_lookup(form, name));
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void login(Service& service, SoupServerMessage* msg) {
  const Options& options = service.options;
  const char* method = soup_server_message_get_method(msg);
  if (read_method(msg)) {
    return answer_html(msg, SOUP_STATUS_OK,
                       login_page(options.account, options.password, "", false));
  }
  if (method != SOUP_METHOD_POST) return method_not_allowed(msg, "GET, HEAD, POST");

  const GPtr<GBytes> bytes{soup_message_body_flatten(soup_server_message_get_request_body(msg))};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // soup_form_decode reads up to a terminating zero, which the request's bytes need not have; the
  // string adds one.
  const std::string text(data != nullptr ? data : "", size);
  const gobject::Handle<GHashTable> form(soup_form_decode(text.c_str()));
  const auto email = form ? form_field(form.get(), "email") : std::nullopt;
  const auto password = form ? form_field(form.get(), "password") : std::nullopt;
  // Email addresses are compared as people type them: without surrounding space or case.
  std::string typed = email.value_or("");
  // For a field of blanks only, the first search finds nothing and the erase empties the string.
  // The second then finds nothing either, and npos + 1 wraps to 0, which is harmless on an empty
  // string.
  typed.erase(0, typed.find_first_not_of(" \t"));
  typed.erase(typed.find_last_not_of(" \t") + 1);
  const bool right = email && password &&
                     g_ascii_strcasecmp(typed.c_str(), options.account.c_str()) == 0 &&
                     *password == options.password;
  // A wrong sign-in is answered with status 200 and the form again, filled with the address
  // exactly as typed rather than trimmed. The client must tell failure from the page or from the
  // absence of a redirect.
  if (!right) {
    return answer_html(msg, SOUP_STATUS_OK,
                       login_page(options.account, options.password, email.value_or(""), true));
  }
  const std::string id = new_session_id();
  service.sessions.insert(id);
  soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie",
                              session_cookie(id, scheme_of(msg) == "https", false).c_str());
  // 303 makes the browser fetch the dashboard with GET, so reloading it does not post the password
  // again.
  redirect(msg, SOUP_STATUS_SEE_OTHER, "/dashboard");
}

void logout(Service& service, SoupServerMessage* msg) {
  if (!read_method(msg)) return method_not_allowed(msg, "GET, HEAD");
  // Forgets the ids this request carries and leaves other clients' sessions alone. The cookie is
  // cleared as well, even when no id was known.
  for (const auto& id : session_ids(msg)) service.sessions.erase(id);
  soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie",
                              session_cookie("", scheme_of(msg) == "https", true).c_str());
  redirect(msg, SOUP_STATUS_FOUND, "/dashboard/login");
}

// This listener's origin as the client named it, when it named it by a loopback name.
std::string own_origin(SoupServerMessage* msg) {
  const auto connection = connection_of(msg);
  const std::string scheme = connection ? connection->scheme : "http";
  const std::string port = std::to_string(connection ? connection->port : 0);
  const std::string host = header(msg, "Host");
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (host == std::string(name) + ":" + port) return scheme + "://" + host;
  }
  return scheme + "://127.0.0.1:" + port;
}

// The same listener under the other loopback name: another origin and another site.
std::string other_origin(SoupServerMessage* msg) {
  std::string origin = own_origin(msg);
  const auto swap = [&](std::string_view from, std::string_view to) {
    const auto at = origin.find(from);
    if (at == std::string::npos) return false;
    origin.replace(at, from.size(), to);
    return true;
  };
  if (!swap("://localhost:", "://127.0.0.1:")) swap("://127.0.0.1:", "://localhost:");
  return origin;
}

void lab(Service& service, SoupServerMessage* msg, std::string_view path) {
  if (path == "/dashboard/lab/redirect-out") {
    return redirect(msg, SOUP_STATUS_FOUND, (std::string(kLabForeign) + "/redirected").c_str());
  }
  if (path == "/dashboard/lab/report") return answer_empty(msg, SOUP_STATUS_NO_CONTENT);
  // dashboard has already checked the prefix, so cutting it off is within bounds. "/dashboard/lab"
  // and "/dashboard/lab/" both give an empty name, and "/dashboard/lab/x" gives "x".
  std::string_view name = path.substr(std::string_view("/dashboard/lab").size());
  if (name.starts_with('/')) name.remove_prefix(1);
  const auto page = lab_page(name, service.options.account, other_origin(msg));
  if (!page) return answer_html(msg, SOUP_STATUS_NOT_FOUND, not_found_page());
  answer_html(msg, SOUP_STATUS_OK, *page);
}

void dashboard(Service& service, SoupServerMessage* msg, std::string_view path) {
  if (!read_method(msg)) return method_not_allowed(msg, "GET, HEAD");
  // Comes before the path is looked at, so the lab and history pages need a session too, and an
  // unknown path leads to the login without one.
  if (!signed_in(service, msg)) return redirect(msg, SOUP_STATUS_FOUND, "/dashboard/login");
  if (path == "/dashboard/lab" || path.starts_with("/dashboard/lab/")) {
    return lab(service, msg, path);
  }
  if (path == "/dashboard/history") {
    return answer_html(msg, SOUP_STATUS_OK, history_page(service.options.account));
  }
  // A reference will do here, unlike in overview, because the page is built before this function
  // returns and nothing can replace the scenario meanwhile.
  const Scenario& scenario = service.scenario;
  const std::optional<std::size_t> raw =
      scenario.body ? std::optional(scenario.body->size()) : std::nullopt;
  answer_html(msg, SOUP_STATUS_OK,
              dashboard_page(document_for(service, scenario), raw, service.options.account,
                             own_origin(msg)));
}

void control(Service& service, SoupServerMessage* msg, std::string_view path) {
  const char* method = soup_server_message_get_method(msg);
  if (path == "/_control/scenario") {
    if (method != SOUP_METHOD_PUT) return method_not_allowed(msg, "PUT");
    const GPtr<GBytes> bytes{soup_message_body_flatten(soup_server_message_get_request_body(msg))};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    // Parsing without exceptions: bad input gives a discarded value, which the next test catches.
    const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) {
      return answer_json(msg, SOUP_STATUS_BAD_REQUEST, {{"error", "the body is not JSON"}});
    }
    Result<Scenario> parsed = parse_scenario(value);
    if (!parsed)
      return answer_json(msg, SOUP_STATUS_BAD_REQUEST, {{"error", parsed.error().message}});
    // Reached only after the JSON has been accepted, so a refused request leaves the old scenario
    // in force. The new one replaces it whole, and members left out do not keep their earlier
    // values.
    service.scenario = std::move(parsed).value();
    return answer_empty(msg, SOUP_STATUS_NO_CONTENT);
  }
  if (path == "/_control/requests") {
    if (method == SOUP_METHOD_GET) {
      // Not sent through answer_json, whose nlohmann::json parameter would sort the keys;
      // ordered_json keeps them as they were logged.
      nlohmann::ordered_json all(service.log);
      return answer(msg, SOUP_STATUS_OK, "application/json",
                    all.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    if (method == SOUP_METHOD_DELETE) {
      service.log.clear();
      // Moves the base up to the next serial, so that log_entry finds nothing for requests logged
      // before the clearing, even if they are still being answered.
      service.log_base = service.logged;
      return answer_empty(msg, SOUP_STATUS_NO_CONTENT);
    }
    return method_not_allowed(msg, "GET, DELETE");
  }
  if (path == "/_control/sign-out-all") {
    if (method != SOUP_METHOD_POST) return method_not_allowed(msg, "POST");
    // Clients keep their cookies, but the ids in them no longer match, so their next request
    // counts as signed out.
    service.sessions.clear();
    return answer_empty(msg, SOUP_STATUS_NO_CONTENT);
  }
  answer_json(msg, SOUP_STATUS_NOT_FOUND, {{"error", "not found"}});
}

void on_request(SoupServer*, SoupServerMessage* msg, const char* raw_path, GHashTable*,
                gpointer data) {
  auto& service = *static_cast<Service*>(data);
  const std::string_view path = raw_path;
  if (path.starts_with("/_control/")) return control(service, msg, path);
  if (path == "/dashboard/api/zelto/overview") return overview(service, msg);
  // Must come before the dashboard prefix below, which would answer an unknown API path with a
  // redirect to the login page instead of a JSON error.
  if (path.starts_with("/dashboard/api/")) {
    return answer_json(msg, SOUP_STATUS_NOT_FOUND, {{"error", "not found"}});
  }
  // Login and logout are matched before the general dashboard path, because that one sends clients
  // without a session to the login, which would then redirect to itself for ever.
  if (path == "/dashboard/login") return login(service, msg);
  if (path == "/dashboard/logout") return logout(service, msg);
  if (path == "/dashboard" || path.starts_with("/dashboard/")) {
    return dashboard(service, msg, path);
  }
  // What the hostile pages load from the other origin, without a session there.
  if (path == "/lab/frame-content" && read_method(msg)) {
    return answer_html(msg, SOUP_STATUS_OK, lab_frame_content());
  }
  if (path == "/lab/away" && read_method(msg)) {
    return answer_html(msg, SOUP_STATUS_OK, "<!doctype html>\n<title>Away</title>\n<p>away</p>\n");
  }
  if (path == "/" && read_method(msg)) return redirect(msg, SOUP_STATUS_FOUND, "/dashboard");
  answer_html(msg, SOUP_STATUS_NOT_FOUND, not_found_page());
}

Result<Scenario> load_scenario(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read the scenario " + file);
  std::ostringstream text;
  text << in.rdbuf();
  const auto value = nlohmann::json::parse(text.str(), nullptr, false);
  if (value.is_discarded()) return fail("the scenario " + file + " is not JSON");
  Result<Scenario> parsed = parse_scenario(value);
  if (!parsed) return fail("the scenario " + file + ": " + parsed.error().message);
  return parsed;
}

}  // namespace

// Brings everything up in order and returns at the first failure, when the unique pointer takes
// down what was already built. The Service is on the heap from the start because the handlers keep
// its raw address, which stays the same when the pointer is returned.
Result<std::unique_ptr<Service>> start_service(const Options& options) {
  auto service = std::make_unique<Service>();
  service->options = options;
  // Two clocks for two uses: the wall clock stamps the documents, and the monotonic one measures
  // the time since the start.
  service->started_at = Clock::now();
  service->started_monotonic = g_get_monotonic_time();
  if (!options.scenario_file.empty()) {
    Result<Scenario> loaded = load_scenario(options.scenario_file);
    if (!loaded) return forward(loaded);
    service->scenario = std::move(loaded).value();
  }
  // The option can only switch the demo on; a scenario file that asks for it is not overruled when
  // the option is absent.
  service->scenario.demo = service->scenario.demo || options.demo;
  if (!options.log_file.empty()) {
    service->log_file.reset(std::fopen(options.log_file.c_str(), "a"));
    if (!service->log_file) return fail("cannot open the log " + options.log_file);
  }
  if (options.https) {
    ErrorPtr error;
    service->certificate.reset(g_tls_certificate_new_from_files(
        options.cert_file.c_str(), options.key_file.c_str(), error.out()));
    if (!service->certificate) {
      return fail("cannot load the certificate " + options.cert_file + " and key " +
                  options.key_file + ": " + error->message);
    }
  }
  service->server.reset(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr)));
  // A null path registers the handler for all paths. The early handler sees a request before its
  // body is read, so a request is already logged when on_request answers it.
  soup_server_add_early_handler(service->server.get(), nullptr, on_early, service.get(), nullptr);
  soup_server_add_handler(service->server.get(), nullptr, on_request, service.get(), nullptr);
  // In place before the first public listener opens, so that even the earliest connection can be
  // kept open for further requests.
  if (const Result<void> kept = keep_connections_alive(*service); !kept) return forward(kept);
  if (const Result<void> http = listen(*service, "http", options.http_port, service->http_port);
      !http) {
    return forward(http);
  }
  if (options.https) {
    if (const Result<void> https =
            listen(*service, "https", options.https_port, service->https_port);
        !https) {
      return forward(https);
    }
  }
  return service;
}

}  // namespace zelto::devservice
