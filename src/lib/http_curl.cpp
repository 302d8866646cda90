#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>

#include "lib/http.h"
#include "lib/http_rules.h"

// GnuTLS comes in with libcurl only for protocols this program turns off (RTMP, LDAP), yet on
// open its constructor would set itself up: the random pool, the system's settings, the PKCS #11
// tables, close to a megabyte of the UI process's memory. It asks this hook first, as GIO's TLS
// module also makes it do; whoever then uses it calls gnutls_global_init, as librtmp and libldap
// do.
extern "C" __attribute__((visibility("default"), used)) int _gnutls_global_init_skip() {
  return 1;
}

namespace zelto {
namespace {

// libcurl is opened at run time, not linked: it and the libraries only it brings (two TLS
// stacks, LDAP, SSH, ...) took about 10 ms to load, relocate and initialise before main, on the
// way to the icon and the page. The first request opens it, on the poller's thread, while the
// page loads. (Opened on a thread of its own at start, it held the loader's lock while the UI
// thread loaded its modules, and gained nothing.)
struct Curl {
  CURLcode (*global_init)(long);
  curl_version_info_data* (*version_info)(CURLversion);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The oldest libcurl with every option used here (CURLOPT_PROTOCOLS_STR).
constexpr unsigned kOldestCurl = 0x075500;

template <class F>
bool find(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

Result<Curl> open_curl() {
  // The name the library's ABI goes by; the same file the package depends on.
  void* const library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return fail(std::string("cannot load libcurl: ") + (why ? why : "unknown error"));
  }
  Curl c{};
  const bool found = find(library, "curl_global_init", c.global_init) &&
                     find(library, "curl_version_info", c.version_info) &&
                     find(library, "curl_easy_init", c.easy_init) &&
                     find(library, "curl_easy_cleanup", c.easy_cleanup) &&
                     find(library, "curl_easy_reset", c.easy_reset) &&
                     find(library, "curl_easy_setopt", c.easy_setopt) &&
                     find(library, "curl_easy_perform", c.easy_perform) &&
                     find(library, "curl_easy_getinfo", c.easy_getinfo) &&
                     find(library, "curl_easy_strerror", c.easy_strerror) &&
                     find(library, "curl_slist_append", c.slist_append) &&
                     find(library, "curl_slist_free_all", c.slist_free_all);
  if (!found) return fail("libcurl lacks a function this program uses");
  const curl_version_info_data* version = c.version_info(CURLVERSION_NOW);
  if (version == nullptr || version->version_num < kOldestCurl) {
    return fail("libcurl 7.85 or later is needed");
  }
  if (const CURLcode global = c.global_init(CURL_GLOBAL_DEFAULT); global != CURLE_OK) {
    return fail(c.easy_strerror(global));
  }
  // Kept open for the rest of the process.
  return c;
}

// Opened once, by whichever thread asks first; the others wait for it.
const Result<Curl>& curl() {
  static const Result<Curl> opened = open_curl();
  return opened;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl()->easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl()->slist_free_all(list); }
};

}  // namespace

struct HttpClient {
  std::mutex mutex;  // one easy handle, so one request at a time; it keeps connections alive
  std::unique_ptr<CURL, CurlDeleter> handle;  // made by the first request
  long limit_ms = 0;                          // CURLOPT_TIMEOUT_MS
};

namespace {

// What one call of http_get learns while its transfer runs.
struct Transfer {
  Transfer(const Curl& library, CURL* handle, std::size_t max_body)
      : api(library), curl(handle), body(max_body) {}
  const Curl& api;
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
  t.api.easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return n;  // an interim head; the final one follows
  t.status = status;
  t.head = true;
  curl_off_t length = -1;
  t.api.easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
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
  auto client = std::make_shared<HttpClient>();
  client->limit_ms = static_cast<long>(limit.count());
  return client;
}

HttpResult http_get(HttpClient& client, const std::string& url,
                    const std::vector<HttpHeader>& headers, std::size_t max_body) {
  if (auto checked = check_headers(headers); !checked) return fail(checked.error().message);
  const Result<Curl>& api = curl();
  if (!api) return fail(api.error().message);
  const Curl& c = *api;
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& h : headers) {
    // libcurl drops a header written "name:" with nothing after it; "name;" sends it empty.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* grown = c.slist_append(list.get(), line.c_str());
    if (grown == nullptr) return fail("out of memory");
    list.release();
    list.reset(grown);
  }

  std::lock_guard lock(client.mutex);
  if (!client.handle) client.handle.reset(c.easy_init());
  if (!client.handle) return fail("cannot create a transfer handle");
  CURL* curl = client.handle.get();
  c.easy_reset(curl);
  Transfer transfer(c, curl, max_body);
  char error[CURL_ERROR_SIZE] = {};
  c.easy_setopt(curl, CURLOPT_URL, url.c_str());
  c.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  c.easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  c.easy_setopt(curl, CURLOPT_TIMEOUT_MS, client.limit_ms);
  c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  c.easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  c.easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_prereq);
  c.easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  c.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  c.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  c.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  c.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = c.easy_perform(curl);
  // The handle must not keep pointers into this frame.
  c.easy_reset(curl);
  if (!transfer.head) {
    if (transfer.sends > 1) return fail("the connection closed without an answer");
    return fail(error[0] ? error : c.easy_strerror(code));
  }
  return HttpResponse{transfer.status, transfer.body.finish(code == CURLE_OK)};
}

}  // namespace zelto
