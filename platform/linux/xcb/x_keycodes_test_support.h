#pragma once

// The key codes of the test display's keyboard (evdev codes + 8), as the
// X server reports them.

#include <cstdint>

namespace quandrel::platform {

inline constexpr std::uint8_t kXEscape = 9;
inline constexpr std::uint8_t kXControlL = 37;
inline constexpr std::uint8_t kXA = 38;
inline constexpr std::uint8_t kXShiftL = 50;
inline constexpr std::uint8_t kXV = 55;
inline constexpr std::uint8_t kXB = 56;
inline constexpr std::uint8_t kXShiftR = 62;
inline constexpr std::uint8_t kXAltL = 64;
inline constexpr std::uint8_t kXCapsLock = 66;
inline constexpr std::uint8_t kXNumLock = 77;
inline constexpr std::uint8_t kXControlR = 105;
inline constexpr std::uint8_t kXAltR = 108;
inline constexpr std::uint8_t kXSuperL = 133;

}  // namespace quandrel::platform
