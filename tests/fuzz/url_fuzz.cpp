// The URL parser on arbitrary bytes: it never crashes, and a parsed URL's serialization parses
// again to the same record. Bytes before the first NUL, if any, are a base URL for the rest.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using zelto::url::Url;

bool same_record(const Url& a, const Url& b) {
  return a == b;
}

[[noreturn]] void fail(const char* what, std::string_view href, std::string_view again) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(href.size()),
               href.data(), static_cast<int>(again.size()), again.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view input = bytes;
  std::optional<Url> base;
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) {
    base = zelto::url::parse(bytes.substr(0, nul));
    if (!base) return -1;  // keeps inputs with an unusable base out of the corpus
    input = bytes.substr(nul + 1);
  }

  const auto url = zelto::url::parse(input, base ? &*base : nullptr);
  if (!url) return 0;
  const std::string href = url->href();
  const auto again = zelto::url::parse(href);
  if (!again) fail("the serialization does not parse", href, "");
  if (!same_record(*url, *again))
    fail("the serialization parses to another URL", href, again->href());
  if (again->href() != href)
    fail("the serialization changes when parsed again", href, again->href());

  // The getters and the origin hold for every parsed URL.
  (void)url->protocol();
  (void)url->host();
  (void)url->hostname();
  (void)url->port();
  (void)url->pathname();
  (void)url->search();
  (void)url->hash();
  (void)zelto::url::serialize_origin(url->origin());
  return 0;
}
