// The transfer through WinHTTP, in its asynchronous mode: its own time-outs hold for one operation
// each, so a body that trickles in would keep a synchronous call going as long as bytes keep
// coming, and a synchronous request cannot be cancelled from another thread. Here the caller waits
// for each completion until the request's deadline, and closing the request handle cancels what
// is in progress.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "lib/http.h"
#include "lib/http_rules.h"

namespace zelto {

struct HttpClient {
  std::mutex mutex;  // one request at a time
  HINTERNET session = nullptr;
  std::chrono::milliseconds limit{};

  HttpClient() = default;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient() {
    if (session != nullptr) WinHttpCloseHandle(session);
  }
};

namespace {

using Clock = std::chrono::steady_clock;

struct HandleCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// What the status callback reports for one request. The callback's context owns a reference and
// drops it when the handle goes away, which may be after http_get has returned: a cancelled read
// still writes into `buffer` until WinHTTP lets go of it.
struct Exchange {
  std::mutex mutex;
  std::condition_variable changed;
  bool pending = false;  // an operation was started and has not completed
  DWORD error = 0;       // why the last operation failed; 0 when it succeeded
  DWORD bytes = 0;       // what the last read brought
  std::array<char, 64 * 1024> buffer{};
};
using Context = std::shared_ptr<Exchange>;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD code, LPVOID info, DWORD length) {
  if (context == 0) return;
  auto* owner = reinterpret_cast<Context*>(context);
  if (code == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete owner;
    return;
  }
  Exchange& ex = **owner;
  std::lock_guard lock(ex.mutex);
  switch (code) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      ex.error = 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      ex.error = 0;
      ex.bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const DWORD error = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      ex.error = error != 0 ? error : ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    }
    default:
      return;
  }
  ex.pending = false;
  ex.changed.notify_all();
}

std::string reason(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return "the request timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "could not resolve the host name";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer is not valid HTTP";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "the server's certificate is not from a trusted authority";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "the server's certificate is for another host";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "the server's certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return "the TLS connection could not be verified";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "the URL's scheme is not http or https";
    case ERROR_WINHTTP_INVALID_URL:
      return "the URL is not valid";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    default:
      return "WinHTTP failed";
  }
}

// With the number: several share one text.
std::string describe(DWORD error) {
  return reason(error) + " (error " + std::to_string(error) + ")";
}

Result<std::wstring> widen(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return fail("text too long");
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return fail("not valid UTF-8");
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
  return wide;
}

// Digits only; anything else counts as no length given.
std::optional<std::uint64_t> parse_length(const std::wstring& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  return value;
}

// One request on its handle, each step waited for until the deadline.
class Transfer {
 public:
  Transfer(Context exchange, Clock::time_point deadline)
      : ex_(std::move(exchange)), deadline_(deadline) {}

  // Runs `start`, an asynchronous call, and waits for its completion. Empty on success, else why
  // it failed.
  template <typename Start>
  std::optional<std::string> step(Start start) {
    {
      std::lock_guard lock(ex_->mutex);
      ex_->pending = true;
      ex_->error = 0;
    }
    if (!start()) return describe(GetLastError());
    std::unique_lock lock(ex_->mutex);
    if (!ex_->changed.wait_until(lock, deadline_, [&] { return !ex_->pending; })) {
      return "the request took longer than its time limit";
    }
    if (ex_->error != 0) return describe(ex_->error);
    return std::nullopt;
  }

  Exchange& exchange() { return *ex_; }

 private:
  Context ex_;
  Clock::time_point deadline_;
};

DWORD ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 1 : static_cast<DWORD>(std::min<long long>(left, INT_MAX));
}

}  // namespace

Result<std::shared_ptr<HttpClient>> build_http_client(std::chrono::milliseconds limit) {
  auto client = std::make_shared<HttpClient>();
  client->limit = limit;
  // No agent here: WinHTTP would put its header after the caller's; http_get sends it first.
  // The system's proxy settings, as the user's browser sees them, where Windows has them (8.1 on);
  // before that, WinHTTP's own.
  client->session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (client->session == nullptr) {
    client->session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (client->session == nullptr) {
    return fail("cannot open a WinHTTP session: " + describe(GetLastError()));
  }
  return client;
}

HttpResult http_get(HttpClient& client, const std::string& url,
                    const std::vector<HttpHeader>& headers, std::size_t max_body) {
  if (auto checked = check_headers(headers); !checked) return fail(checked.error().message);
  std::wstring lines =
      L"User-Agent: " + std::wstring(kUserAgent.begin(), kUserAgent.end()) + L"\r\n";
  for (const auto& h : headers) {
    const auto value = widen(h.value);
    if (!value) return fail("header " + h.name + " is not valid UTF-8");
    lines += std::wstring(h.name.begin(), h.name.end()) + L": " + *value + L"\r\n";
  }

  const auto wide_url = widen(url);
  if (!wide_url) return fail("the URL is not valid UTF-8");
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url->c_str(), static_cast<DWORD>(wide_url->size()), 0, &parts)) {
    return fail(describe(GetLastError()));
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return fail(describe(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
  }
  if (parts.dwHostNameLength == 0) return fail("the URL has no host");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment stays with the client.
  target.erase(std::min(target.find(L'#'), target.size()));
  if (target.empty()) target = L"/";

  std::lock_guard lock(client.mutex);
  const auto deadline = Clock::now() + client.limit;
  const Handle connection(WinHttpConnect(client.session, host.c_str(), parts.nPort, 0));
  if (!connection) return fail(describe(GetLastError()));
  // The URL arrives percent-encoded already; it goes out as it is.
  const DWORD flags =
      WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
      (parts.nScheme == INTERNET_SCHEME_HTTPS ? static_cast<DWORD>(WINHTTP_FLAG_SECURE) : 0);
  const Handle request(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) return fail(describe(GetLastError()));

  // Nothing done behind the caller's back: no cookie store, no redirect followed, no credentials
  // offered on a 401, and a connection of its own for each request: WinHTTP may send a request
  // again on a new connection when a kept-alive one closes unanswered, and offers no way to stop
  // that. A handshake per request is the price of sending each at most once.
  DWORD disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS |
                  WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable))) {
    return fail(describe(GetLastError()));
  }
  const int limit_ms = static_cast<int>(ms_left(deadline));
  WinHttpSetTimeouts(request.get(), limit_ms, limit_ms, limit_ms, limit_ms);
  if (!WinHttpAddRequestHeaders(request.get(), lines.c_str(), static_cast<DWORD>(lines.size()),
                                WINHTTP_ADDREQ_FLAG_ADD)) {
    return fail(describe(GetLastError()));
  }

  auto exchange = std::make_shared<Exchange>();
  auto* owner = new Context(exchange);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(owner);
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
    delete owner;
    return fail(describe(GetLastError()));
  }
  // From here the callback owns `owner` and frees it as the handle closes.
  const auto callback = WinHttpSetStatusCallback(
      request.get(), on_status,
      WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0);
  if (callback == WINHTTP_INVALID_STATUS_CALLBACK) {
    delete owner;
    return fail(describe(GetLastError()));
  }

  Transfer transfer(exchange, deadline);
  if (auto failed = transfer.step([&] {
        return WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, context);
      })) {
    return fail(*failed);
  }
  if (auto failed = transfer.step([&] { return WinHttpReceiveResponse(request.get(), nullptr); })) {
    return fail(*failed);
  }

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return fail(describe(GetLastError()));
  }
  std::optional<std::uint64_t> length;
  std::array<wchar_t, 32> text{};
  size = static_cast<DWORD>(sizeof(text) - sizeof(wchar_t));
  if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                          text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    length = parse_length(std::wstring(text.data(), size / sizeof(wchar_t)));
  }

  HttpResponse response{static_cast<long>(status), std::nullopt};
  BodyReader body(max_body);
  if (!body.head(response.status, length)) return response;
  Exchange& ex = transfer.exchange();
  std::uint64_t received = 0;
  for (;;) {
    if (transfer.step([&] {
          return WinHttpReadData(request.get(), ex.buffer.data(),
                                 static_cast<DWORD>(ex.buffer.size()), nullptr);
        })) {
      return response;
    }
    const DWORD n = ex.bytes;
    if (n == 0) break;
    received += n;
    if (!body.take({ex.buffer.data(), n})) return response;
  }
  // WinHTTP ends a body at the connection's close even when it promised more.
  response.body = body.finish(!length || received == *length);
  return response;
}

}  // namespace zelto
