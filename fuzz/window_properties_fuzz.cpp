// fuzz-links: quandrel_platform_xcb quandrel_runtime
// Arbitrary bytes read as the window properties other programs set, which
// the window services decode: the desktop's resource database (its
// resolution), lists of names (WM_CLASS), Latin-1 titles (WM_NAME) and icons
// (_NET_WM_ICON). A resolution read is finite and positive, the pieces of a
// list come from the bytes, a title comes out as well-formed UTF-8, and an
// icon is a PNG within its limit.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/linux/xcb/ewmh_windows.h"
#include "platform/linux/xcb/running_applications_xcb.h"
#include "runtime/unicode.h"

using namespace quandrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto dpi = platform::xftDpi(text); dpi && !(std::isfinite(*dpi) && *dpi > 0)) std::abort();

  std::size_t listed = 0;
  const auto parts = platform::nulSeparated(text);
  for (const auto& part : parts) listed += part.size();
  if (listed + (parts.empty() ? 0 : parts.size() - 1) > size) std::abort();

  if (!isValidUtf8(platform::latin1ToUtf8(text))) std::abort();

  constexpr std::size_t kLimit = 65536;
  std::vector<std::uint32_t> icon(size / 4);
  if (!icon.empty()) std::memcpy(icon.data(), data, icon.size() * 4);
  if (const auto png = platform::pngOfWindowIcon(icon, kLimit)) {
    if (png->size() > kLimit || png->size() < 8 || (*png)[0] != 0x89) std::abort();
  }
  return 0;
}
