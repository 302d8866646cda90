#include "lib/http.h"

#include <curl/curl.h>

#include <mutex>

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
};

namespace {

bool valid_token(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Visible characters, space, tab and bytes from 0x80 up: nothing that could end the line.
bool valid_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

std::variant<std::shared_ptr<HttpClient>, std::string> build_http_client() {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::string(curl_easy_strerror(global));
  auto client = std::make_shared<HttpClient>();
  client->handle.reset(curl_easy_init());
  if (!client->handle) return std::string("cannot create a transfer handle");
  return client;
}

HttpResult http_get(HttpClient& client, const std::string& url,
                    const std::vector<HttpHeader>& headers) {
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& h : headers) {
    if (!valid_token(h.name) || !valid_value(h.value)) {
      return std::string("header " + h.name + " is not a valid header line");
    }
    // libcurl drops a header written "name:" with nothing after it; "name;" sends it empty.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return std::string("out of memory");
    list.release();
    list.reset(grown);
  }

  std::lock_guard lock(client.mutex);
  CURL* curl = client.handle.get();
  curl_easy_reset(curl);
  std::string body;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl);
  // The handle must not keep pointers into this frame.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) return std::string(error[0] ? error : curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return HttpResponse{status, std::move(body)};
}

}  // namespace zelto
