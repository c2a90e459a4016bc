#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace quandrel {

template <typename T>
class BoxedOptional;

namespace boxed_detail {
template <typename U>
struct IsOptionalLike : std::false_type {};
template <typename U>
struct IsOptionalLike<std::optional<U>> : std::true_type {};
template <typename U>
struct IsOptionalLike<BoxedOptional<U>> : std::true_type {};

// A plain value for T: not an optional of any kind and not std::nullopt.
template <typename U>
concept PlainValue = !IsOptionalLike<std::remove_cvref_t<U>>::value && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t>;
}  // namespace boxed_detail

// An optional value kept on the heap: absent costs one null pointer to make,
// move, copy and destroy, whatever the size of T. For record fields that are
// rarely present, so the record holding them stays small and cheap to handle.
//
// A value type with std::optional's meaning and the part of its interface
// the record's users need: copies are deep and independent, a moved-from box
// is absent, equality compares presence and then the values, and an absent
// box equals std::nullopt. Each present value costs one allocation; the code
// that makes, copies and frees a value is kept out of line, so the absent
// case stays a pointer test wherever the record is copied or destroyed.
template <typename T>
class BoxedOptional {
public:
  using value_type = T;

  constexpr BoxedOptional() noexcept = default;
  constexpr BoxedOptional(std::nullopt_t) noexcept {}
  template <boxed_detail::PlainValue U = T>
    requires std::constructible_from<T, U&&>
  BoxedOptional(U&& value) : value_(make(std::forward<U>(value))) {}
  template <typename U>
    requires std::constructible_from<T, const U&>
  BoxedOptional(const std::optional<U>& other) : value_(other ? make(*other) : nullptr) {}
  template <typename U>
    requires std::constructible_from<T, U&&>
  BoxedOptional(std::optional<U>&& other) : value_(other ? make(std::move(*other)) : nullptr) {}

  BoxedOptional(const BoxedOptional& other) : value_(other.value_ ? make(*other.value_) : nullptr) {}
  BoxedOptional(BoxedOptional&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  ~BoxedOptional() { reset(); }

  // Assigning a value to a present box assigns it in place, like
  // std::optional, when T allows that.
  BoxedOptional& operator=(const BoxedOptional& other) {
    if (this == &other) return *this;
    if (!other) {
      reset();
    } else {
      assign(*other);
    }
    return *this;
  }
  BoxedOptional& operator=(BoxedOptional&& other) noexcept {
    if (this != &other) replace(std::exchange(other.value_, nullptr));
    return *this;
  }
  BoxedOptional& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  template <boxed_detail::PlainValue U = T>
    requires std::constructible_from<T, U&&>
  BoxedOptional& operator=(U&& value) {
    assign(std::forward<U>(value));
    return *this;
  }
  template <typename U>
    requires std::constructible_from<T, const U&>
  BoxedOptional& operator=(const std::optional<U>& other) {
    if (other) {
      assign(*other);
    } else {
      reset();
    }
    return *this;
  }
  template <typename U>
    requires std::constructible_from<T, U&&>
  BoxedOptional& operator=(std::optional<U>&& other) {
    if (other) {
      assign(std::move(*other));
    } else {
      reset();
    }
    return *this;
  }

  // Replaces any value with one made from `args`; the old value stays when
  // making the new one throws.
  template <typename... Args>
  T& emplace(Args&&... args) {
    replace(make(std::forward<Args>(args)...));
    return *value_;
  }
  void reset() noexcept {
    if (value_) [[unlikely]]
      destroy(std::exchange(value_, nullptr));
  }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  // Only while a value is present.
  T& operator*() noexcept { return *value_; }
  const T& operator*() const noexcept { return *value_; }
  T* operator->() noexcept { return value_; }
  const T* operator->() const noexcept { return value_; }

  // Throws std::bad_optional_access when absent.
  T& value() {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  template <typename U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

  // The same value as a std::optional, copied.
  std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
  }
  friend bool operator==(const BoxedOptional& a, std::nullopt_t) noexcept { return !a; }
  template <boxed_detail::PlainValue U>
    requires std::equality_comparable_with<T, U>
  friend bool operator==(const BoxedOptional& a, const U& b) {
    return a && *a == b;
  }
  template <typename U>
    requires std::equality_comparable_with<T, U>
  friend bool operator==(const BoxedOptional& a, const std::optional<U>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
  }

private:
  template <typename... Args>
  [[gnu::noinline]] static T* make(Args&&... args) {
    return new T(std::forward<Args>(args)...);
  }
  [[gnu::noinline]] static void destroy(T* value) noexcept { delete value; }

  void replace(T* value) noexcept {
    if (T* old = std::exchange(value_, value)) destroy(old);
  }

  template <typename U>
  void assign(U&& value) {
    if constexpr (std::is_assignable_v<T&, U&&>) {
      if (value_) {
        *value_ = std::forward<U>(value);
        return;
      }
    }
    replace(make(std::forward<U>(value)));
  }

  T* value_ = nullptr;  // owned
};

}  // namespace quandrel
