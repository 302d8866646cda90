#include <curl/curl.h>

#include <mutex>

#include "lib/http.h"
#include "lib/http_rules.h"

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

// What one call of http_get learns while its transfer runs.
struct Transfer {
  explicit Transfer(CURL* handle, std::size_t max_body) : curl(handle), body(max_body) {}
  CURL* curl;
  int sends = 0;
  long status = 0;    // of the final head, once it has arrived
  bool head = false;  // the final head has arrived
  BodyReader body;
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
  const auto declared =
      length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
  return t.body.head(status, declared) ? n : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  return static_cast<Transfer*>(user)->body.take({data, n}) ? n : 0;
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
  if (auto checked = check_headers(headers); !checked) return fail(checked.error().message);
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& h : headers) {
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
  Transfer transfer(curl, max_body);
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
  return HttpResponse{transfer.status, transfer.body.finish(code == CURLE_OK)};
}

}  // namespace zelto
