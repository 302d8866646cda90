#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace zelto {

// The service's base address: ZELTO_URL when set to valid UTF-8 (empty counts as set), else the
// built-in default. Read afresh at every call.
std::string service_base();

// The base text followed directly by `path`, parsed as an absolute URL.
std::optional<url::Url> service_url(std::string_view path);

// Whether `u` has the base address's origin; false for every URL when the base does not parse.
bool is_service_origin(const url::Url& u);

}  // namespace zelto
