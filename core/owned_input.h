#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quandrel {

// A key or a pointer button held down through a remote-control lease.
// Equality, order and hash take the kind and the value, so key 1 and
// button 1 are different inputs.
class OwnedInput {
public:
  enum class Kind : std::uint8_t { key, button };

  static constexpr OwnedInput key(std::uint16_t keyCode) { return OwnedInput(Kind::key, keyCode); }
  static constexpr OwnedInput button(std::uint8_t number) { return OwnedInput(Kind::button, number); }

  constexpr Kind kind() const { return kind_; }
  // The key code of a key (16 bits) or the number of a button (8 bits).
  constexpr std::uint16_t value() const { return value_; }

  friend constexpr bool operator==(const OwnedInput&, const OwnedInput&) = default;
  friend constexpr auto operator<=>(const OwnedInput&, const OwnedInput&) = default;

private:
  constexpr OwnedInput(Kind kind, std::uint16_t value) : kind_(kind), value_(value) {}

  Kind kind_;
  std::uint16_t value_;
};

}  // namespace quandrel

template <>
struct std::hash<quandrel::OwnedInput> {
  std::size_t operator()(const quandrel::OwnedInput& input) const noexcept {
    return std::hash<std::uint32_t>()(static_cast<std::uint32_t>(input.kind()) << 16 | input.value());
  }
};
