#include "engine/wire/boxed_optional.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quandrel {
namespace {

using Names = BoxedOptional<std::vector<std::string>>;

// Assignable only by replacing the whole value.
struct Fixed {
  const int value;
  friend bool operator==(const Fixed&, const Fixed&) = default;
};

TEST(BoxedOptionalTest, CopiesAreDeepAndMovesTakeTheValue) {
  Names original = std::vector<std::string>{"a", "b"};
  Names copy = original;
  copy->push_back("c");
  EXPECT_EQ(original->size(), 2u);
  EXPECT_EQ(copy->size(), 3u);

  Names assigned;
  assigned = original;
  original->clear();
  EXPECT_EQ(assigned, (std::vector<std::string>{"a", "b"}));
  const Names absent;
  EXPECT_FALSE(Names(absent));

  const std::vector<std::string>* held = &*assigned;
  Names moved = std::move(assigned);
  EXPECT_FALSE(assigned);  // a moved-from box is absent
  EXPECT_EQ(&*moved, held);
  Names movedInto;
  movedInto = std::move(moved);
  EXPECT_FALSE(moved);
  EXPECT_EQ(&*movedInto, held);

  original = original;  // self-assignment keeps the value
  EXPECT_TRUE(original);
}

TEST(BoxedOptionalTest, EqualityComparesPresenceThenValue) {
  const BoxedOptional<int> absent;
  const BoxedOptional<int> one = 1;
  struct Case {
    bool actual;
    bool expected;
  } cases[] = {
      {absent == BoxedOptional<int>(), true},
      {absent == std::nullopt, true},
      {one == std::nullopt, false},
      {absent == one, false},
      {one == BoxedOptional<int>(1), true},
      {one == BoxedOptional<int>(2), false},
      {one == 1, true},
      {1 == one, true},
      {absent == 0, false},
      {one == std::optional<int>(1), true},
      {absent == std::optional<int>(), true},
      {absent == std::optional<int>(0), false},
      {one != 2, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

TEST(BoxedOptionalTest, AssignmentSetsReplacesAndClears) {
  BoxedOptional<std::string> text;
  text = "first";
  const std::string* held = &*text;
  text = std::string("second");
  EXPECT_EQ(&*text, held);  // a present value is assigned in place
  EXPECT_EQ(text, "second");

  text = std::nullopt;
  EXPECT_FALSE(text.has_value());
  text = std::optional<std::string>("third");
  EXPECT_EQ(text, "third");
  text = std::optional<std::string>();
  EXPECT_FALSE(text);

  EXPECT_EQ(text.emplace(3, 'x'), "xxx");
  EXPECT_EQ(text->size(), 3u);
  text.reset();
  EXPECT_EQ(text, std::nullopt);

  BoxedOptional<Fixed> fixed = Fixed{1};
  fixed = Fixed{2};
  EXPECT_EQ(fixed->value, 2);
  fixed = BoxedOptional<Fixed>(Fixed{3});
  EXPECT_EQ(fixed, Fixed{3});
}

TEST(BoxedOptionalTest, ReadsLikeAnOptional) {
  BoxedOptional<int> number;
  EXPECT_THROW((void)number.value(), std::bad_optional_access);
  EXPECT_EQ(number.value_or(7), 7);
  EXPECT_EQ(number.optional(), std::nullopt);

  number = 4;
  EXPECT_EQ(number.value(), 4);
  EXPECT_EQ(number.value_or(7), 4);
  EXPECT_EQ(number.optional(), std::optional<int>(4));
  const BoxedOptional<int> fromOptional = std::optional<int>(5);
  EXPECT_EQ(*fromOptional, 5);
}

}  // namespace
}  // namespace quandrel
