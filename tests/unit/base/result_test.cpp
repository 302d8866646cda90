#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace zelto {
namespace {

Result<int> half(int n) {
  if (n % 2 != 0) return fail(std::to_string(n) + " is odd");
  return n / 2;
}

// A record whose first field is text: a message returned where a failure was meant must not
// compile into a value with that text as its first field.
struct Named {
  std::string name;
  int size = 0;
};
static_assert(!std::is_convertible_v<std::string, Result<Named>>);
static_assert(!std::is_convertible_v<const char*, Result<Named>>);
static_assert(std::is_convertible_v<Named, Result<Named>>);
static_assert(std::is_convertible_v<int, Result<long>>);

Result<void> check_even(int n) {
  const Result<int> halved = half(n);
  if (!halved) return forward(halved);
  return {};
}

TEST(Result, HoldsTheValueOrTheError) {
  const Result<int> good = half(8);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 4);
  EXPECT_EQ(good.value_or(-1), 4);

  const Result<int> bad = half(3);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "3 is odd");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, VoidIsASuccessUnlessMadeFromAFailure) {
  EXPECT_TRUE(Result<void>{});
  EXPECT_TRUE(check_even(2));
  const Result<void> failed = check_even(5);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "5 is odd");
}

TEST(Result, MovesAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(7);
  ASSERT_TRUE(made);
  const std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 7);
  // A string value is the value, never the error.
  const Result<std::string> text = std::string("fine");
  EXPECT_TRUE(text);
  EXPECT_EQ(text->size(), 4u);
}

}  // namespace
}  // namespace zelto
