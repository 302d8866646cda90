#pragma once

// What every transfer of http_get decides the same way, whatever library moves the bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "lib/http.h"

namespace zelto {

// Fails, naming the first header that is not a valid line on the wire: a name that is not a token,
// or a value with a control character in it.
Result<void> check_headers(const std::vector<HttpHeader>& headers);

// Takes the answer's head and its body piece by piece, and keeps the body only when it is wanted
// and whole: a 2xx answer within `max_body`.
class BodyReader {
 public:
  explicit BodyReader(std::size_t max_body) : max_body_(max_body) {}

  // The final head: its status and the length it declares, if any. False when the transfer should
  // end here: outside 2xx (unless no body follows, which leaves the connection usable), or a
  // declared length over the limit, or no memory for it.
  bool head(long status, std::optional<std::uint64_t> length);
  // A piece of the body. False when the transfer should end here: the limit is passed, or memory
  // ran out.
  bool take(std::string_view piece);

  // The body, when it is wanted and the transfer ended cleanly (`complete`).
  std::optional<std::string> finish(bool complete);

 private:
  std::size_t max_body_;
  bool whole_ = false;
  std::string body_;
};

}  // namespace zelto
