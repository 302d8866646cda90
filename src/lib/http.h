#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zelto {

// The one HTTP client of the program: user agent "ZeltoDesktop/<version>", `limit` in total per
// request (the program's is in PollSchedule), no cookie engine of its own, TLS verified against the
// system's store. Safe to use from any thread; requests run one at a time.
struct HttpClient;

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpResponse {
  long status = 0;
  // The whole body of a 2xx answer; empty when it was not read in full: it broke off, it passed
  // the size limit, or the status code outside 2xx had decided before any of it was read.
  std::optional<std::string> body;
};

// The response, or why no complete response arrived.
using HttpResult = Result<HttpResponse>;

// ZELTO_VERSION is project()'s version, set by the build.
inline constexpr std::string_view kUserAgent = "ZeltoDesktop/" ZELTO_VERSION;

// The client, or the error that kept it from being built.
Result<std::shared_ptr<HttpClient>> build_http_client(std::chrono::milliseconds limit);

// GET `url` with `headers` sent in this order after the client's own. A header whose name or
// value is not valid on the wire (control characters, CR, LF, NUL) fails the request unsent.
//
// The request goes out at most once: when a reused connection dies before it answers, the request
// fails instead of going out again on a new one. The answer's head decides what happens to its
// body: outside 2xx the transfer ends there, unread; a 2xx body is read up to `max_body` bytes,
// and one that declares or reaches more ends the transfer there.
HttpResult http_get(HttpClient& client, const std::string& url,
                    const std::vector<HttpHeader>& headers, std::size_t max_body);

}  // namespace zelto
