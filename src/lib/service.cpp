/*
 * Builds the service's URLs and recognises its origin, both from the same base text.
 */
#include "lib/service.h"

#include <cstdlib>

#include "lib/utf8.h"

namespace zelto {

std::string service_base() {
  if (const char* value = std::getenv("ZELTO_URL"); value && valid_utf8(value)) return value;
  return ZELTO_SERVICE_URL;
}

std::optional<url::Url> service_url(std::string_view path) {
  std::string text = service_base();
  // No slash is added or dropped: a base ending in "/" plus "/dashboard" gives "//dashboard".
  text += path;
  return url::parse(text);
}

bool is_service_origin(const url::Url& u) {
  const auto base = url::parse(service_base());
  return base && url::same_origin(base->origin(), u.origin());
}

}  // namespace zelto
