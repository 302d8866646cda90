/*
 * Recovers request heads from the raw bytes of a connection, keeping field names and order as
 * sent. Each take_head call goes through read_head, which drops the body left by the previous
 * request, parses one head, and then notes in the RawStream how that head's own body is framed.
 * The next call depends on that note, so calls must follow the requests in order. cookie_values
 * stands apart and keeps no state.
 */
#include "wire.h"

#include <charconv>
#include <string_view>

namespace zelto::devservice {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The end of the line that starts at `from` (just past its LF), or npos.
std::size_t line_end(std::string_view bytes, std::size_t from) {
  const auto lf = bytes.find('\n', from);
  return lf == std::string_view::npos ? lf : lf + 1;
}

std::string_view line_at(std::string_view bytes, std::size_t from, std::size_t end) {
  // `end` must come from line_end for this `from`, which makes it at least from + 1, so the
  // subtraction cannot wrap. "ab\r\n" at 0 has end 4 and yields "ab".
  std::string_view line = bytes.substr(from, end - from - 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// How many bytes a chunked body takes at the front of `bytes`, or nullopt if it is not all there.
std::optional<std::size_t> chunked_length(std::string_view bytes) {
  // For "5\r\nhello\r\n0\r\n\r\n", pos goes 3, 8, 10, then 13 after the zero size line, and 15 is
  // returned.
  std::size_t pos = 0;
  for (;;) {
    const auto end = line_end(bytes, pos);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view size_text = trim(line_at(bytes, pos, end));
    // Cuts off chunk extensions: "1a;x=y" leaves "1a", which is 26.
    size_text = size_text.substr(0, size_text.find(';'));
    std::size_t size = 0;
    const auto [p, ec] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
    if (ec != std::errc() || size_text.empty()) return std::nullopt;
    pos = end;
    if (size == 0) break;
    // Compared by subtraction because pos + size could overflow with a huge size.
    if (bytes.size() - pos < size) return std::nullopt;
    pos += size;
    const auto after = line_end(bytes, pos);  // the CRLF that closes the chunk
    if (after == std::string_view::npos) return std::nullopt;
    pos = after;
  }
  for (;;) {  // trailer fields, up to the empty line
    const auto end = line_end(bytes, pos);
    if (end == std::string_view::npos) return std::nullopt;
    const bool empty = line_at(bytes, pos, end).empty();
    pos = end;
    if (empty) return pos;
  }
}

}  // namespace

namespace {

std::optional<RawHead> read_head(RawStream& stream) {
  // A chunked body has no length known in advance, so it is measured only now, when the next head
  // is wanted.
  if (stream.body_chunked) {
    const auto length = chunked_length(stream.bytes);
    if (!length) return std::nullopt;
    stream.bytes.erase(0, *length);
    stream.body_chunked = false;
  }
  const std::size_t drop = std::min(stream.body_left, stream.bytes.size());
  stream.bytes.erase(0, drop);
  stream.body_left -= drop;
  if (stream.body_left > 0) return std::nullopt;

  // This view points into stream.bytes, so the head must copy what it needs before the erase
  // below.
  const std::string_view bytes = stream.bytes;
  std::size_t pos = 0;
  while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) ++pos;

  RawHead head;
  std::size_t end = line_end(bytes, pos);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view request_line = line_at(bytes, pos, end);
  const auto sp1 = request_line.find(' ');
  // Splitting at the first and last space keeps a target that contains spaces whole: "GET /a b
  // HTTP/1.1" gives "/a b".
  const auto sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  head.method = request_line.substr(0, sp1);
  head.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  pos = end;

  for (;;) {
    end = line_end(bytes, pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = line_at(bytes, pos, end);
    pos = end;
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') {  // an obsolete folded continuation
      if (head.headers.empty()) return std::nullopt;
      head.headers.back().second += ' ';
      head.headers.back().second += trim(line);
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    head.headers.emplace_back(std::string(line.substr(0, colon)),
                              std::string(trim(line.substr(colon + 1))));
  }
  stream.bytes.erase(0, pos);

  for (const auto& [name, value] : head.headers) {
    if (iequals(name, "transfer-encoding")) {
      // Only the last coding decides the framing: "gzip, chunked" counts as chunked.
      const auto comma = value.rfind(',');
      const auto last =
          trim(std::string_view(value).substr(comma == std::string::npos ? 0 : comma + 1));
      stream.body_chunked = iequals(last, "chunked");
    } else if (iequals(name, "content-length")) {
      std::size_t length = 0;
      const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (ec == std::errc()) stream.body_left = length;
    }
  }
  // Chunked framing overrides a Content-Length, whichever came first; otherwise the next call
  // would drop that many bytes more after the chunks.
  if (stream.body_chunked) stream.body_left = 0;
  return head;
}

}  // namespace

std::optional<RawHead> take_head(RawStream& stream) {
  if (stream.lost) return std::nullopt;
  auto head = read_head(stream);
  if (!head) {
    stream.lost = true;
    stream.bytes.clear();
    // clear() alone may keep the capacity, and a lost stream's bytes are not parsed again.
    stream.bytes.shrink_to_fit();
  }
  return head;
}

std::vector<std::string> cookie_values(std::string_view line, std::string_view name) {
  std::vector<std::string> values;
  while (!line.empty()) {
    const auto semicolon = line.find(';');
    const std::string_view pair = trim(line.substr(0, semicolon));
    line = semicolon == std::string_view::npos ? std::string_view() : line.substr(semicolon + 1);
    const auto eq = pair.find('=');
    // Cookie names match case-sensitively, unlike header names. Repeated cookies are all kept, in
    // line order.
    if (eq == std::string_view::npos || trim(pair.substr(0, eq)) != name) continue;
    std::string_view value = trim(pair.substr(eq + 1));
    // The size check stops a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    values.emplace_back(value);
  }
  return values;
}

}  // namespace zelto::devservice
