#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/point.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/screen_environment.h"
#include "platform/display_services.h"
#include "runtime/uuid.h"

namespace quandrel {

// One of this machine's displays as a tile of the pointer-crossing grid.
// Equal when all six fields are equal.
struct LocalWorkspaceDisplay {
  static constexpr std::string_view kMainId = "local";
  static constexpr std::string_view kOtherIdPrefix = "local:";

  // "local" for the main display, "local:<display number>" for the others.
  std::string id;
  // The display's name as the system reports it (plain text).
  std::string name;
  bool builtIn = false;
  // Global display points: origin at the main display's top-left corner, y down.
  DisplayPacket bounds;
  // Grid cell; (0, 0) for the main display, negative to the left and above.
  std::int64_t column = 0;
  std::int64_t row = 0;

  // The cell as a placement; nothing for (0, 0) or a cell beyond -32...32.
  std::optional<DevicePlacement> placement() const;
  // The built-in display is titled with this machine's name, the others with their own.
  std::string title(std::string_view localName) const;

  friend bool operator==(const LocalWorkspaceDisplay&, const LocalWorkspaceDisplay&) = default;
};

// The arrangement of this machine's displays into grid cells, and the
// questions the capture asks of it. Every operation is pure and may run on
// any thread; the capture calls `displayAt` and `hasNativeNeighbor` for every
// pointer event (linear scans, no allocation beyond the result).
struct LocalDisplayLayout {
  // One display as read from the system.
  struct Surface {
    std::uint32_t id = 0;  // the system's display number
    std::string name;
    DisplayPacket bounds;  // global display points
    bool builtIn = false;
    bool active = true;
    bool mirrored = false;

    friend bool operator==(const Surface&, const Surface&) = default;
  };

  // The arranged layout of the displays `displays` reports now; empty when it
  // cannot be read. Called on the main queue when the screens or the lid change.
  static std::vector<LocalWorkspaceDisplay> current(platform::DisplayServices& displays, ScreenEnvironment::Lid lid);
  // The surfaces of one reading of the system's displays.
  static std::vector<Surface> surfaces(const platform::DisplayConfiguration& configuration);
  // Keeps active, unmirrored surfaces with valid bounds; with the lid closed
  // drops built-in panels while an external display remains; names the main
  // display (`main`, else the smallest number) "local" and arranges the rest.
  // Empty when nothing usable remains.
  static std::vector<LocalWorkspaceDisplay> resolved(const std::vector<Surface>& surfaces, std::uint32_t main,
                                                     ScreenEnvironment::Lid lid);
  // Assigns cells relative to "local" from where the rectangles really sit;
  // drops invalid bounds and exact duplicates; main display first. Empty when
  // no display is "local".
  static std::vector<LocalWorkspaceDisplay> arranged(std::vector<LocalWorkspaceDisplay> displays);
  // The display under a global point: right/bottom edges excluded first, then
  // included; nothing when none contains it.
  static std::optional<LocalWorkspaceDisplay> displayAt(Point point,
                                                        const std::vector<LocalWorkspaceDisplay>& displays);
  // Whether a movement past an edge of `from` (pointer at `point` relative to
  // its top-left corner) continues on another local display.
  static bool hasNativeNeighbor(const LocalWorkspaceDisplay& from, Point point, Point movement,
                                const std::vector<LocalWorkspaceDisplay>& displays);
  // Maps each peer's stored placement (in the given order) onto a cell no
  // local display or earlier peer occupies; a peer may be missing from the
  // result when all fourteen named cells are taken.
  static std::unordered_map<Uuid, DevicePlacement> effectivePlacements(
      const std::vector<std::pair<Uuid, DevicePlacement>>& stored,
      const std::vector<LocalWorkspaceDisplay>& displays);
};

}  // namespace quandrel
