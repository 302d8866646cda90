#pragma once

#include <ostream>

#include "status/status.h"

namespace zelto {

// Failures show a status as the page would receive it.
inline void PrintTo(const Status& s, std::ostream* os) {
  *os << status_text(s);
}

}  // namespace zelto
