#pragma once

// What a call that can fail gives back: its value, or an Error that says why. Shaped like
// std::expected (has_value, value, error, an unexpected-like maker) so that it can become an
// alias of it once every compiler we build with has it outside C++23.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zelto {

struct Error {
  std::string message;  // for a person: a log line or a dialog, never parsed
};

// The failed side of a Result, as std::unexpected is of std::expected.
class Unexpected {
 public:
  explicit Unexpected(Error error) : error_(std::move(error)) {}
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
};

// Makes the failed side from a message: `return fail("no such file");`.
inline Unexpected fail(std::string message) {
  return Unexpected(Error{std::move(message)});
}

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T> && !std::is_same_v<std::remove_cv_t<T>, Error>);

 public:
  using value_type = T;
  using error_type = Error;

  // Explicit unless U converts to T by itself: C++20 builds an aggregate from a parenthesised list,
  // so a `return "why";` meant as an error would otherwise become the first field of a value.
  template <class U = T>
  requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Result>)&&(
      !std::is_same_v<std::remove_cvref_t<U>, Unexpected>)explicit(!std::is_convertible_v<U&&, T>)
      Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Unexpected failed) : state_(std::in_place_index<1>, std::move(failed).error()) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  const Error& error() const& {
    assert(!has_value());
    return std::get<1>(state_);
  }
  Error&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(state_));
  }

 private:
  T& checked() {
    assert(has_value());
    return std::get<0>(state_);
  }

  std::variant<T, Error> state_;
};

// A call that gives nothing back but can fail: a default-made Result is a success.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  using error_type = Error;

  Result() = default;
  Result(Unexpected failed) : error_(std::move(failed).error()), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }

  const Error& error() const& {
    assert(failed_);
    return error_;
  }
  Error&& error() && {
    assert(failed_);
    return std::move(error_);
  }

 private:
  Error error_;
  bool failed_ = false;
};

// The failure of one Result handed on as another's: `if (!r) return forward(r);`.
template <class T>
Unexpected forward(const Result<T>& failed) {
  return Unexpected(failed.error());
}

}  // namespace zelto
