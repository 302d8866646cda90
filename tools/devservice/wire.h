#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::devservice {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request head as its bytes arrived: names as the client wrote them, fields in their order.
struct RawHead {
  std::string method;
  std::string target;
  HeaderList headers;
};

// What one connection has delivered and no request has claimed yet.
struct RawStream {
  std::string bytes;
  std::size_t body_left = 0;  // the previous request's body, still in `bytes` or on its way
  bool body_chunked = false;
  bool lost = false;  // once the bytes could not be followed, no later head is trusted either
};

// Takes the next request head off `stream`, first dropping the body of the request before it. Call
// it once per request, after the server has read that request's head; nullopt when the bytes do not
// hold one, and for every later call on this stream.
std::optional<RawHead> take_head(RawStream& stream);

// The values of every cookie called `name` in one Cookie header line ("a=1; b=2").
std::vector<std::string> cookie_values(std::string_view line, std::string_view name);

}  // namespace zelto::devservice
