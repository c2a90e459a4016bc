#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "runtime/json.h"

namespace quandrel {

// One shareable window of a shared application. Its identity is `id`.
// JSON: "id", "bundleID", "title", "bounds" (a nested DisplayPacket) always
// written and required; "backingScale" and "titleInset" written only when
// present. Decoding never validates; receivers call isValid() or
// windowListAccepted().
struct RemoteApplicationWindow {
  std::uint32_t id = 0;  // window number on the sharing machine; 0 names no window
  std::string bundleID;  // the owning RemoteApplication's id
  std::string title;     // may be empty
  DisplayPacket bounds;  // frame in global screen points of the sharing machine
  std::optional<double> backingScale;  // pixels per point
  std::optional<double> titleInset;    // height of the title bar area, in points

  static constexpr std::size_t kMaximumBundleIDBytes = 255;
  static constexpr std::size_t kMaximumTitleBytes = 1024;
  static constexpr double kMinimumBackingScale = 1;
  static constexpr double kMaximumBackingScale = 4;
  static constexpr double kMaximumTitleInset = 40;
  static constexpr double kMinimumShareableWidth = 160;
  static constexpr double kMinimumShareableHeight = 100;
  static constexpr double kMaximumResizeSide = 4096;

  // In this order: id not 0; bundleID 1...255 bytes; title at most 1024
  // bytes; bounds valid; backingScale absent or finite within 1...4;
  // titleInset absent or finite within 0...40 and below the window height.
  bool isValid() const;
  // backingScale, or 1 when absent.
  double resolvedBackingScale() const { return backingScale.value_or(1); }

  // Layer 0, finite width >= 160 and finite height >= 100.
  static bool isShareable(std::int64_t layer, double width, double height);
  // Origin finite within +-131072, width 160...4096, height 100...4096.
  static bool validResize(const DisplayPacket& size);
  // A received window list for the application `bundleID` is accepted only
  // when every window is valid and belongs to that application.
  static bool windowListAccepted(const std::vector<RemoteApplicationWindow>& windows, std::string_view bundleID);

  // Turns a packet whose x and y are normalised to the window (0...1) into
  // one in global points of the sharing machine: 0 maps onto the window's
  // first point, 1 onto its last (origin + size - 1). Nothing when the window
  // is invalid, the packet fails validation, or x or y lies outside 0...1.
  std::optional<InputPacket> map(const InputPacket& packet) const;

  friend bool operator==(const RemoteApplicationWindow&, const RemoteApplicationWindow&) = default;

  json::Json toJson() const;
  static RemoteApplicationWindow fromJson(const json::Json& j);
};

}  // namespace quandrel
