#pragma once

#include <cstdint>
#include <optional>

#include "engine/wire/records/display_packet.h"

namespace quandrel {

// A viewer window's bookkeeping of the resize requests it sends: the number
// of the last one, the one still waiting for its result and the size last
// asked for (the same size is not asked twice in a row).
struct RemoteWindowResizeState {
  std::uint64_t sequence = 0;
  std::optional<std::uint64_t> pending;
  std::optional<DisplayPacket> lastSize;

  // A new request number, or none: the size is not a valid remote window
  // size, equals the last one asked for, or the numbers ran out.
  std::optional<std::uint64_t> request(const DisplayPacket& size);
  // True when `number` was the pending request: it no longer is, and a
  // failed one forgets the last size (so it may be asked again).
  bool complete(std::uint64_t number, bool succeeded);
};

// How a viewer lays out a remote window at first and when a new window of
// the remote application takes the focus.
struct RemoteWindowPresentation {
  struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };
  // The remote size, never enlarged, shrunk keeping its aspect until it
  // fits `available` less 40 points of width and 70 of height.
  static Size viewerSize(double width, double height, Size available);
  // A new window (not of the first list, not listed before) takes the focus
  // when the person worked in the application less than 2 s ago (uptime).
  static bool focusNewDocument(bool initialInventory, bool existed, std::optional<double> lastInteraction, double now);
};

}  // namespace quandrel
