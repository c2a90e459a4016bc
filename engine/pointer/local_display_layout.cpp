#include "engine/pointer/local_display_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "engine/pointer/integer_sign.h"

namespace quandrel {

namespace {

// Edges closer than this count as touching when choosing a direction.
constexpr double kDirectionTolerance = 1;
// Outside an edge by this much when probing for a neighbouring display.
constexpr double kProbeOffset = 0.5;
// Any gap between rectangles outweighs every centre distance.
constexpr double kGapWeight = 1000000;

double minX(const DisplayPacket& r) { return r.x; }
double minY(const DisplayPacket& r) { return r.y; }
double maxX(const DisplayPacket& r) { return r.x + r.width; }
double maxY(const DisplayPacket& r) { return r.y + r.height; }
double midX(const DisplayPacket& r) { return r.x + r.width / 2; }
double midY(const DisplayPacket& r) { return r.y + r.height / 2; }

bool containsExclusive(const DisplayPacket& r, Point p) {
  return minX(r) <= p.x && p.x < maxX(r) && minY(r) <= p.y && p.y < maxY(r);
}
bool containsInclusive(const DisplayPacket& r, Point p) {
  return minX(r) <= p.x && p.x <= maxX(r) && minY(r) <= p.y && p.y <= maxY(r);
}

double score(const DisplayPacket& r, const DisplayPacket& p) {
  const double centre = std::hypot(midX(r) - midX(p), midY(r) - midY(p));
  const double gx = std::max({0.0, minX(r) - maxX(p), minX(p) - maxX(r)});
  const double gy = std::max({0.0, minY(r) - maxY(p), minY(p) - maxY(r)});
  return centre + kGapWeight * std::hypot(gx, gy);
}

struct Step {
  std::int64_t column = 0;
  std::int64_t row = 0;
};

// The direction from anchor `p` to `r`; a display beyond a corner gets a
// diagonal step, overlapping rectangles the axis of the larger centre offset.
Step direction(const DisplayPacket& r, const DisplayPacket& p) {
  Step step;
  if (maxX(r) <= minX(p) + kDirectionTolerance) {
    step.column = -1;
  } else if (minX(r) >= maxX(p) - kDirectionTolerance) {
    step.column = 1;
  }
  if (maxY(r) <= minY(p) + kDirectionTolerance) {
    step.row = -1;
  } else if (minY(r) >= maxY(p) - kDirectionTolerance) {
    step.row = 1;
  }
  if (step.column == 0 && step.row == 0) {
    if (std::abs(midX(r) - midX(p)) >= std::abs(midY(r) - midY(p))) {
      step.column = midX(r) >= midX(p) ? 1 : -1;
    } else {
      step.row = midY(r) >= midY(p) ? 1 : -1;
    }
  }
  return step;
}

bool cellTaken(const std::vector<LocalWorkspaceDisplay>& placed, std::int64_t column, std::int64_t row) {
  return std::any_of(placed.begin(), placed.end(),
                     [&](const LocalWorkspaceDisplay& d) { return d.column == column && d.row == row; });
}

// Takes the remaining display closest to any placed one and places it next
// to that anchor; one that repeats a placed rectangle is dropped.
void placeNearest(std::vector<LocalWorkspaceDisplay>& placed, std::vector<LocalWorkspaceDisplay>& remaining) {
  std::size_t bestR = 0, bestP = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t r = 0; r < remaining.size(); ++r) {
    for (std::size_t p = 0; p < placed.size(); ++p) {
      const double s = score(remaining[r].bounds, placed[p].bounds);
      if (s < best) {
        best = s;
        bestR = r;
        bestP = p;
      }
    }
  }
  LocalWorkspaceDisplay display = std::move(remaining[bestR]);
  remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(bestR));
  const bool duplicate = std::any_of(placed.begin(), placed.end(),
                                     [&](const LocalWorkspaceDisplay& d) { return d.bounds == display.bounds; });
  if (duplicate) return;
  const LocalWorkspaceDisplay& anchor = placed[bestP];
  const Step step = direction(display.bounds, anchor.bounds);
  std::int64_t column = anchor.column + step.column;
  std::int64_t row = anchor.row + step.row;
  while (cellTaken(placed, column, row)) {
    column += step.column;
    row += step.row;
  }
  display.column = column;
  display.row = row;
  placed.push_back(std::move(display));
}

double probe(double origin, double extent, double offset, double movement) {
  if (offset <= 0 && movement < 0) return origin - kProbeOffset;
  if (offset >= extent && movement > 0) return origin + extent + kProbeOffset;
  return origin + offset;
}

using Cells = std::unordered_set<DevicePlacement>;

using integer_sign::sign;

// Walks outward from an occupied stored cell; stays on the last occupied
// cell when the next would leave the grid or reach this machine's own cell.
std::optional<DevicePlacement> walkOutward(DevicePlacement stored, const Cells& occupied) {
  const std::int64_t dc = sign(stored.column()), dr = sign(stored.row());
  DevicePlacement current = stored;
  while (occupied.contains(current)) {
    auto next = DevicePlacement::make(current.column() + dc, current.row() + dr);
    if (!next) break;
    current = *next;
  }
  if (!occupied.contains(current)) return current;
  for (const auto& named : DevicePlacement::allCases) {
    if (!occupied.contains(named)) return named;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DevicePlacement> LocalWorkspaceDisplay::placement() const { return DevicePlacement::make(column, row); }

std::string LocalWorkspaceDisplay::title(std::string_view localName) const {
  return builtIn ? std::string(localName) : name;
}

std::vector<LocalWorkspaceDisplay> LocalDisplayLayout::current(platform::DisplayServices& displays,
                                                               ScreenEnvironment::Lid lid) {
  auto configuration = displays.configuration();
  if (!configuration) return {};
  return resolved(surfaces(*configuration), configuration->mainDisplay, lid);
}

std::vector<LocalDisplayLayout::Surface> LocalDisplayLayout::surfaces(const platform::DisplayConfiguration& configuration) {
  std::vector<Surface> result;
  for (const auto& d : configuration.displays) {
    result.push_back(Surface{.id = d.id,
                             .name = d.name,
                             .bounds = {d.bounds.x, d.bounds.y, d.bounds.width, d.bounds.height},
                             .builtIn = d.builtIn,
                             .active = d.active,
                             .mirrored = d.mirrored});
  }
  return result;
}

std::vector<LocalWorkspaceDisplay> LocalDisplayLayout::resolved(const std::vector<Surface>& surfaces,
                                                                std::uint32_t main, ScreenEnvironment::Lid lid) {
  std::vector<Surface> kept;
  for (const auto& s : surfaces) {
    if (s.active && !s.mirrored && s.bounds.isValid()) kept.push_back(s);
  }
  const bool anyExternal = std::any_of(kept.begin(), kept.end(), [](const Surface& s) { return !s.builtIn; });
  if (lid == ScreenEnvironment::Lid::closed && anyExternal) {
    std::erase_if(kept, [](const Surface& s) { return s.builtIn; });
  }
  if (kept.empty()) return {};
  auto mainSurface = std::find_if(kept.begin(), kept.end(), [&](const Surface& s) { return s.id == main; });
  if (mainSurface == kept.end()) {
    mainSurface = std::min_element(kept.begin(), kept.end(), [](const Surface& a, const Surface& b) { return a.id < b.id; });
  }
  const std::uint32_t mainId = mainSurface->id;
  std::vector<LocalWorkspaceDisplay> displays;
  for (const auto& s : kept) {
    LocalWorkspaceDisplay d;
    d.id = s.id == mainId ? std::string(LocalWorkspaceDisplay::kMainId)
                          : std::string(LocalWorkspaceDisplay::kOtherIdPrefix) + std::to_string(s.id);
    d.name = s.name;
    d.builtIn = s.builtIn;
    d.bounds = s.bounds;
    displays.push_back(std::move(d));
  }
  return arranged(std::move(displays));
}

std::vector<LocalWorkspaceDisplay> LocalDisplayLayout::arranged(std::vector<LocalWorkspaceDisplay> displays) {
  std::erase_if(displays, [](const LocalWorkspaceDisplay& d) { return !d.bounds.isValid(); });
  std::stable_sort(displays.begin(), displays.end(),
                   [](const LocalWorkspaceDisplay& a, const LocalWorkspaceDisplay& b) { return a.id < b.id; });
  auto main = std::find_if(displays.begin(), displays.end(),
                           [](const LocalWorkspaceDisplay& d) { return d.id == LocalWorkspaceDisplay::kMainId; });
  if (main == displays.end()) return {};
  std::vector<LocalWorkspaceDisplay> placed{std::move(*main)};
  displays.erase(main);
  while (!displays.empty()) placeNearest(placed, displays);
  return placed;
}

std::optional<LocalWorkspaceDisplay> LocalDisplayLayout::displayAt(Point point,
                                                                   const std::vector<LocalWorkspaceDisplay>& displays) {
  for (const auto& d : displays) {
    if (containsExclusive(d.bounds, point)) return d;
  }
  for (const auto& d : displays) {
    if (containsInclusive(d.bounds, point)) return d;
  }
  return std::nullopt;
}

bool LocalDisplayLayout::hasNativeNeighbor(const LocalWorkspaceDisplay& from, Point point, Point movement,
                                           const std::vector<LocalWorkspaceDisplay>& displays) {
  const Point probePoint{probe(from.bounds.x, from.bounds.width, point.x, movement.x),
                         probe(from.bounds.y, from.bounds.height, point.y, movement.y)};
  return std::any_of(displays.begin(), displays.end(), [&](const LocalWorkspaceDisplay& d) {
    return d.id != from.id && containsExclusive(d.bounds, probePoint);
  });
}

std::unordered_map<Uuid, DevicePlacement> LocalDisplayLayout::effectivePlacements(
    const std::vector<std::pair<Uuid, DevicePlacement>>& stored, const std::vector<LocalWorkspaceDisplay>& displays) {
  Cells occupied;
  for (const auto& d : displays) {
    if (auto cell = d.placement()) occupied.insert(*cell);
  }
  std::unordered_map<Uuid, DevicePlacement> result;
  for (const auto& [peer, placement] : stored) {
    if (result.contains(peer) || occupied.contains(placement)) continue;
    result.emplace(peer, placement);
    occupied.insert(placement);
  }
  for (const auto& [peer, placement] : stored) {
    if (result.contains(peer)) continue;
    if (auto cell = walkOutward(placement, occupied)) {
      result.emplace(peer, *cell);
      occupied.insert(*cell);
    }
  }
  return result;
}

}  // namespace quandrel
