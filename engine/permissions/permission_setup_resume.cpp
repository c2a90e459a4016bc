#include "engine/permissions/permission_setup_resume.h"

#include <algorithm>
#include <cmath>

#include "runtime/base64.h"

namespace quandrel {

namespace {

constexpr std::string_view kWindowFrame = "windowFrame";
constexpr std::string_view kScrollOffset = "scrollOffset";
constexpr std::string_view kSection = "workspaceSection";
constexpr std::string_view kSetupWindowFrame = "setupWindowFrame";
constexpr std::string_view kRestartReasons = "restartReasons";

bool bounded(double value) {
  return std::isfinite(value) && std::abs(value) <= PermissionSetupResume::kMaximumCoordinate;
}

// The rectangle with a non-negative size covering the same area.
ResumeRect standardized(const ResumeRect& rect) {
  ResumeRect result = rect;
  if (result.width < 0) {
    result.x += result.width;
    result.width = -result.width;
  }
  if (result.height < 0) {
    result.y += result.height;
    result.height = -result.height;
  }
  return result;
}

bool usableFrame(const ResumeRect& frame) {
  const ResumeRect s = standardized(frame);
  return bounded(s.x) && bounded(s.y) && bounded(s.width) && bounded(s.height) &&
         s.width >= PermissionSetupResume::kMinimumWidth && s.height >= PermissionSetupResume::kMinimumHeight;
}

double overlapArea(const ResumeRect& a, const ResumeRect& b) {
  const ResumeRect s = standardized(a);
  const ResumeRect t = standardized(b);
  const double w = std::min(s.x + s.width, t.x + t.width) - std::max(s.x, t.x);
  const double h = std::min(s.y + s.height, t.y + t.height) - std::max(s.y, t.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The origin along one axis: the window's, moved only as far as needed to
// lie inside the screen.
double placed(double windowMin, double size, double screenMin, double screenMax) {
  return std::max(screenMin, std::min(screenMax - size, windowMin));
}

}  // namespace

json::Json ResumeRect::toJson() const {
  return json::Json::array({json::Json::array({json::encode(x), json::encode(y)}),
                            json::Json::array({json::encode(width), json::encode(height)})});
}

ResumeRect ResumeRect::fromJson(const json::Json& value) {
  auto pair = [](const json::Json& j) {
    if (!j.is_array() || j.size() != 2) json::throwDecode("expected a pair of numbers");
    return std::pair{json::decode<double>(j[0]), json::decode<double>(j[1])};
  };
  if (!value.is_array() || value.size() != 2) json::throwDecode("expected a rectangle");
  const auto [x, y] = pair(value[0]);
  const auto [width, height] = pair(value[1]);
  return ResumeRect{x, y, width, height};
}

bool PermissionSetupResume::isValid() const {
  if (setupWindowFrame && !usableFrame(*setupWindowFrame)) return false;
  if (!usableFrame(windowFrame)) return false;
  if (!std::isfinite(scrollOffset) || scrollOffset < 0 || scrollOffset > kMaximumCoordinate) return false;
  return workspaceSection == kWorkspaceSection || workspaceSection == kSettingsSection;
}

json::Json PermissionSetupResume::toJson() const {
  return json::Writer()
      .set(kWindowFrame, windowFrame)
      .set(kScrollOffset, scrollOffset)
      .set(kSection, workspaceSection)
      .set(kSetupWindowFrame, setupWindowFrame)
      .set(kRestartReasons, restartReasons)
      .take();
}

PermissionSetupResume PermissionSetupResume::fromJson(const json::Json& value) {
  const json::Reader reader(value);
  PermissionSetupResume record;
  record.windowFrame = reader.required<ResumeRect>(kWindowFrame);
  record.scrollOffset = reader.required<double>(kScrollOffset);
  record.workspaceSection = reader.required<std::string>(kSection);
  record.setupWindowFrame = reader.optional<ResumeRect>(kSetupWindowFrame);
  record.restartReasons = reader.optional<std::set<PermissionRestartPolicy::Reason>>(kRestartReasons);
  return record;
}

std::optional<std::string> PermissionSetupResume::argument() const {
  if (!isValid()) return std::nullopt;
  try {
    return base64Encode(json::serializeBytes(toJson()));
  } catch (const json::EncodeError&) {
    return std::nullopt;
  }
}

std::optional<PermissionSetupResume> PermissionSetupResume::decode(std::span<const std::string> arguments) {
  auto flag = std::find(arguments.begin(), arguments.end(), kFlag);
  if (flag == arguments.end() || std::next(flag) == arguments.end()) return std::nullopt;
  const std::string& text = *std::next(flag);
  if (text.size() > kMaximumArgument) return std::nullopt;
  auto bytes = base64Decode(text);
  if (!bytes) return std::nullopt;
  try {
    auto record = fromJson(json::parse(ByteSpan(*bytes)));
    if (!record.isValid()) return std::nullopt;
    return record;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

std::optional<ResumeRect> PermissionSetupResume::visibleFrame(std::span<const ResumeRect> screens) const {
  if (!isValid() || screens.empty()) return std::nullopt;
  const ResumeRect window = standardized(windowFrame);
  const ResumeRect* chosen = &screens.front();
  double chosenArea = overlapArea(window, *chosen);
  for (const auto& screen : screens.subspan(1)) {
    const double area = overlapArea(window, screen);
    if (area > chosenArea) {
      chosen = &screen;
      chosenArea = area;
    }
  }
  const ResumeRect screen = standardized(*chosen);
  const double width = std::min(window.width, screen.width);
  const double height = std::min(window.height, screen.height);
  return ResumeRect{placed(window.x, width, screen.x, screen.x + screen.width),
                    placed(window.y, height, screen.y, screen.y + screen.height), width, height};
}

std::optional<ResumeRect> PermissionSetupResume::visibleSetupFrame(std::span<const ResumeRect> screens) const {
  if (!setupWindowFrame) return std::nullopt;
  PermissionSetupResume setup;
  setup.windowFrame = *setupWindowFrame;
  setup.workspaceSection = workspaceSection;
  return setup.visibleFrame(screens);
}

}  // namespace quandrel
