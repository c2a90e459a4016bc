#pragma once

// The keys a program's display holds down, and the X key codes of the keys
// the whole-program tests hold (evdev codes, as both servers use).

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/linux/testing/x_display_test.h"

namespace quandrel::testing {

inline constexpr std::uint32_t kShiftKey = 50;
inline constexpr std::uint32_t kAKey = 38;
inline constexpr std::uint32_t kBKey = 56;
inline constexpr std::uint32_t kXKey = 53;

// The X key codes the display's keyboard holds down, as QueryKeymap tells
// any program; {-1} when the server gives no answer.
inline std::vector<int> keysDown(const XClient& client) {
  std::vector<int> down;
  auto* reply = xcb_query_keymap_reply(client.get(), xcb_query_keymap(client.get()), nullptr);
  if (reply == nullptr) return {-1};
  for (int code = 0; code < 256; ++code) {
    if ((reply->keys[code / 8] & (1u << (code % 8))) != 0) down.push_back(code);
  }
  std::free(reply);
  return down;
}

}  // namespace quandrel::testing
