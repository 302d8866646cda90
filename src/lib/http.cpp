#include "lib/http.h"

#include <curl/curl.h>

#include <mutex>
#include <new>

namespace zelto {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct HttpClient {
  std::mutex mutex;  // one easy handle, so one request at a time; it keeps connections alive
  std::unique_ptr<CURL, CurlDeleter> handle;
  long limit_ms = 0;  // CURLOPT_TIMEOUT_MS
};

namespace {

bool valid_token(std::string_view name) {
  if (name.empty()) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Visible characters, space, tab and bytes from 0x80 up: nothing that could end the line.
bool valid_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// What one call of http_get learns while its transfer runs.
struct Transfer {
  CURL* curl = nullptr;
  std::size_t max_body = 0;
  int sends = 0;
  long status = 0;     // of the final head, once it has arrived
  bool head = false;   // the final head has arrived
  bool whole = false;  // the body is wanted: a 2xx within the limit
  std::string body;
};

// Before each time the request is about to go out. libcurl sends it again on a fresh connection
// when a reused one closes without answering; the service must see one request per call.
int on_prereq(void* user, char*, char*, int, int) {
  return ++static_cast<Transfer*>(user)->sends > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// Every header line of every head; the empty line ends one.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return n;  // an interim head; the final one follows
  t.status = status;
  t.head = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (status > 299) {
    // Decided by the status code: whatever the body does, it is not read. An empty one is let
    // through so that the connection stays usable.
    return length == 0 ? n : 0;
  }
  if (length > 0 && static_cast<curl_off_t>(t.max_body) < length) return 0;
  t.whole = true;
  if (length > 0) {
    try {
      t.body.reserve(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t.whole) return n;  // an empty body after a head outside 2xx
  if (n > t.max_body - t.body.size()) {
    t.whole = false;
    return 0;
  }
  try {
    t.body.append(data, n);
  } catch (const std::bad_alloc&) {
    t.whole = false;
    return 0;
  }
  return n;
}

}  // namespace

Result<std::shared_ptr<HttpClient>> build_http_client(std::chrono::milliseconds limit) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail(curl_easy_strerror(global));
  auto client = std::make_shared<HttpClient>();
  client->handle.reset(curl_easy_init());
  if (!client->handle) return fail("cannot create a transfer handle");
  client->limit_ms = static_cast<long>(limit.count());
  return client;
}

HttpResult http_get(HttpClient& client, const std::string& url,
                    const std::vector<HttpHeader>& headers, std::size_t max_body) {
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& h : headers) {
    if (!valid_token(h.name) || !valid_value(h.value)) {
      return fail("header " + h.name + " is not a valid header line");
    }
    // libcurl drops a header written "name:" with nothing after it; "name;" sends it empty.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return fail("out of memory");
    list.release();
    list.reset(grown);
  }

  std::lock_guard lock(client.mutex);
  CURL* curl = client.handle.get();
  curl_easy_reset(curl);
  Transfer transfer;
  transfer.curl = curl;
  transfer.max_body = max_body;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, client.limit_ms);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_prereq);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl);
  // The handle must not keep pointers into this frame.
  curl_easy_reset(curl);
  if (!transfer.head) {
    if (transfer.sends > 1) return fail("the connection closed without an answer");
    return fail(error[0] ? error : curl_easy_strerror(code));
  }
  HttpResponse response{transfer.status, std::nullopt};
  if (code == CURLE_OK && transfer.whole) response.body = std::move(transfer.body);
  return response;
}

}  // namespace zelto
