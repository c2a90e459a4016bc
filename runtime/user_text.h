#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quandrel {

// A text for the person, as the code that decides it reports it: which text
// (`kind`, an enumeration of the engine or feature that reports it) and the
// plain-text values it is filled with (names, numbers already written out),
// in order. Nothing below the program's windows words it: one text catalogue
// there turns each kind into localised words, inserting the values as plain
// text, never reading them as a format.
template <typename Kind>
struct UserText {
  Kind kind{};
  std::vector<std::string> arguments;

  UserText() = default;
  // A text without values, from its kind alone.
  UserText(Kind k) : kind(k) {}  // NOLINT(google-explicit-constructor): a kind is its text
  UserText(Kind k, std::vector<std::string> values) : kind(k), arguments(std::move(values)) {}

  friend bool operator==(const UserText&, const UserText&) = default;
};

}  // namespace quandrel
