#pragma once

// Code of the program's own runs from the toolkit's callbacks and window procedures, which nothing
// may unwind: an exception there is dropped, or gives `fallback`.

#include <functional>

namespace zelto {

inline void guarded(const std::function<void()>& f) {
  try {
    if (f) f();
  } catch (...) {
  }
}

template <class F, class R>
R guarded(const F& f, R fallback) {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

}  // namespace zelto
