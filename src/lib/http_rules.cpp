#include "lib/http_rules.h"

#include <new>

namespace zelto {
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

}  // namespace

Result<void> check_headers(const std::vector<HttpHeader>& headers) {
  for (const auto& h : headers) {
    if (!valid_token(h.name) || !valid_value(h.value)) {
      return fail("header " + h.name + " is not a valid header line");
    }
  }
  return {};
}

bool BodyReader::head(long status, std::optional<std::uint64_t> length) {
  whole_ = false;
  body_.clear();
  // Decided by the status code: whatever the body does, it is not read.
  if (status < 200 || status > 299) return length == 0;
  if (length && *length > max_body_) return false;
  whole_ = true;
  if (length && *length > 0) {
    try {
      body_.reserve(static_cast<std::size_t>(*length));
    } catch (const std::bad_alloc&) {
      whole_ = false;
      return false;
    }
  }
  return true;
}

bool BodyReader::take(std::string_view piece) {
  if (!whole_) return true;  // an empty body after a head outside 2xx
  if (piece.size() > max_body_ - body_.size()) {
    whole_ = false;
    return false;
  }
  try {
    body_.append(piece);
  } catch (const std::bad_alloc&) {
    whole_ = false;
    return false;
  }
  return true;
}

std::optional<std::string> BodyReader::finish(bool complete) {
  if (!complete || !whole_) return std::nullopt;
  whole_ = false;
  return std::move(body_);
}

}  // namespace zelto
