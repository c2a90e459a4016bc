#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quandrel {

// A 128-bit identifier. Text form: 36 characters, 8-4-4-4-12 hexadecimal
// groups, written upper-case and read case-insensitively.
class Uuid {
public:
  using Raw = std::array<std::uint8_t, 16>;

  // The nil UUID (all zero).
  constexpr Uuid() noexcept = default;
  constexpr explicit Uuid(const Raw& raw) noexcept : raw_(raw) {}

  // A random version-4 UUID from the cryptographic random generator.
  static Uuid random();
  // Exactly 36 characters with hyphens at 8, 13, 18 and 23; any other text gives nothing.
  static std::optional<Uuid> fromString(std::string_view text);
  // Exactly 16 bytes; any other length gives nothing.
  static std::optional<Uuid> fromBytes(std::span<const std::uint8_t> bytes);

  std::string toString() const;
  const Raw& bytes() const noexcept { return raw_; }
  bool isNil() const noexcept;

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
  Raw raw_{};
};

}  // namespace quandrel

template <>
struct std::hash<quandrel::Uuid> {
  std::size_t operator()(const quandrel::Uuid& id) const noexcept;
};
