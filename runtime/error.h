#pragma once

#include <exception>
#include <type_traits>

namespace quandrel {

// The error a throwing operation raises: one case of a small error
// enumeration, carried as an exception. Catch `Error<E>` and compare `code()`.
template <typename E>
  requires std::is_enum_v<E>
class Error : public std::exception {
public:
  explicit Error(E code) noexcept : code_(code) {}

  E code() const noexcept { return code_; }
  const char* what() const noexcept override { return "quandrel::Error"; }

  friend bool operator==(const Error& a, const Error& b) noexcept { return a.code_ == b.code_; }

private:
  E code_;
};

template <typename E>
[[noreturn]] inline void fail(E code) {
  throw Error<E>(code);
}

}  // namespace quandrel
