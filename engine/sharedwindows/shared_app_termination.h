#pragma once

#include <cstdint>
#include <optional>

namespace quandrel {

// Whether quitting a viewer program also ends the sharing of its remote
// application: a quit that is part of the session quitting every program
// (log out, restart, shut down, quit all) keeps it, so the application comes
// back with the next session; every other quit (the viewer's own Quit) ends
// it. Pure.
//
// A reason is a four-character code: the unsigned 32-bit value of its four
// ASCII characters read big-endian.
struct SharedAppTermination {
  // The keyword under which a quit request carries its reason: 'why?'.
  static constexpr std::uint32_t kQuitReasonKeyword = 0x7768793F;
  static constexpr std::uint32_t kQuitAll = 0x71756961;        // 'quia'
  static constexpr std::uint32_t kShutDown = 0x73687574;       // 'shut'
  static constexpr std::uint32_t kRestart = 0x72657374;        // 'rest'
  static constexpr std::uint32_t kLogOutQuietly = 0x726C676F;  // 'rlgo'

  // True unless the reason is one of the four session-wide quits; true
  // without a reason.
  static bool disablesSharing(std::optional<std::uint32_t> quitReason);

  // The code of four ASCII characters.
  static constexpr std::uint32_t code(char a, char b, char c, char d) {
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
  }
};

}  // namespace quandrel
