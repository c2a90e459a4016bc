#include "engine/settings/peer_preferences.h"

#include <algorithm>
#include <set>

#include "engine/settings/pairing_roles.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kEdge = "edge";
constexpr std::string_view kPlacement = "placement";
constexpr std::string_view kReceiveInput = "receiveInput";
constexpr std::string_view kSendClipboard = "sendClipboard";
constexpr std::string_view kShareOnPaste = "shareOnPaste";
constexpr std::string_view kReceiveClipboard = "receiveClipboard";
constexpr std::string_view kSendFiles = "sendFiles";
constexpr std::string_view kReceiveFiles = "receiveFiles";
constexpr std::string_view kShareScreen = "shareScreen";
constexpr std::string_view kShowScreenOnHandoff = "showScreenOnHandoff";
constexpr std::string_view kScreenHandoffMode = "screenHandoffMode";
constexpr std::string_view kNearbyRSSI = "nearbyRSSI";
constexpr std::string_view kScreenQuality = "screenQuality";
constexpr std::string_view kScreenScaling = "screenScaling";
constexpr std::string_view kDesktopShortcut = "desktopShortcut";
constexpr std::string_view kEdgeHandoff = "edgeHandoff";
constexpr std::string_view kHideCursorOnLeave = "hideCursorOnLeave";
constexpr std::string_view kClearFocusOnLeave = "clearFocusOnLeave";
constexpr std::string_view kLowLatencyMode = "lowLatencyMode";
constexpr std::string_view kKeepAwake = "keepAwake";
constexpr std::string_view kSyncKeyboardLayout = "syncKeyboardLayout";
constexpr std::string_view kSharedApplications = "sharedApplications";
constexpr std::string_view kSharedApplicationNames = "sharedApplicationNames";
constexpr std::string_view kExcludeSharedAppChildWindows = "excludeSharedAppChildWindows";
constexpr std::string_view kCustomName = "customName";
constexpr std::string_view kPairingRole = "pairingRole";

DevicePlacement namedCell(HandoffEdge edge) {
  switch (edge) {
    case HandoffEdge::left: return DevicePlacement::left;
    case HandoffEdge::right: return DevicePlacement::right;
    case HandoffEdge::top: return DevicePlacement::top;
    case HandoffEdge::bottom: return DevicePlacement::bottom;
  }
  return DevicePlacement::right;
}

}  // namespace

PeerPreferences PeerPreferences::defaults() {
  return {.edge = HandoffEdge::right,
          .placement = DevicePlacement::right,
          .receiveInput = true,
          .sendClipboard = true,
          .shareOnPaste = true,
          .receiveClipboard = true,
          .sendFiles = true,
          .receiveFiles = true,
          .shareScreen = true,
          .showScreenOnHandoff = false,
          .screenQuality = RemoteViewQuality::balanced,
          .keepAwake = false};
}

DevicePlacement PeerPreferences::resolvedPlacement() const { return placement ? *placement : namedCell(edge); }

ScreenHandoffMode PeerPreferences::resolvedScreenHandoffMode() const {
  if (screenHandoffMode) return *screenHandoffMode;
  return showScreenOnHandoff.value_or(false) ? ScreenHandoffMode::on : ScreenHandoffMode::off;
}

bool PeerPreferences::showsScreen(const std::optional<ScreenEnvironment>& environment,
                                  ProximityState proximity) const {
  return shouldShow(resolvedScreenHandoffMode(), environment, proximity);
}

bool PeerPreferences::usesLowLatencyMode() const {
  if (resolvedScreenHandoffMode() == ScreenHandoffMode::off) return false;
  return lowLatencyMode.value_or(true);
}

std::optional<std::string> PeerPreferences::normalizedName(std::string_view text) {
  if (!isValidUtf8(text)) return std::nullopt;
  std::string name = trimWhitespace(replaceControlCharacters(text, " "));
  if (name.empty()) return std::nullopt;
  return graphemePrefix(name, kMaximumNameCharacters);
}

std::string PeerPreferences::displayName(std::string_view fallback) const {
  return customName ? *customName : std::string(fallback);
}

bool PeerPreferences::hasValidCustomName() const {
  if (!customName) return true;
  if (customName->empty() || graphemeCount(*customName) > kMaximumNameCharacters) return false;
  const auto normalized = normalizedName(*customName);
  return normalized && *normalized == *customName;
}

bool PeerPreferences::hasValidSharedApplications() const {
  if (!sharedApplications) return !sharedApplicationNames || sharedApplicationNames->empty();
  const auto& applications = *sharedApplications;
  if (sharedApplicationNames) {
    if (sharedApplicationNames->size() > kMaximumSharedApplications) return false;
    for (const auto& [bundle, name] : *sharedApplicationNames) {
      if (std::find(applications.begin(), applications.end(), bundle) == applications.end()) return false;
      if (name.empty() || name.size() > kMaximumApplicationNameBytes) return false;
    }
  }
  if (applications.size() > kMaximumSharedApplications) return false;
  std::set<std::string_view> seen;
  for (const auto& bundle : applications) {
    if (bundle.empty() || bundle.size() > kMaximumBundleIdentifierBytes) return false;
    if (!seen.insert(bundle).second) return false;
  }
  return true;
}

void PeerPreferences::removeSharedApplication(std::string_view bundleIdentifier) {
  if (sharedApplications) std::erase(*sharedApplications, bundleIdentifier);
  if (sharedApplicationNames) sharedApplicationNames->erase(std::string(bundleIdentifier));
}

PeerPreferences PeerPreferences::resettingSettings() const {
  PeerPreferences result = pairingRole ? initialPreferences(*pairingRole) : defaults();
  result.edge = edge;
  result.placement = placement;
  result.customName = customName;
  return result;
}

json::Json PeerPreferences::toJson() const {
  return json::Writer()
      .set(kEdge, edge)
      .set(kPlacement, placement)
      .set(kReceiveInput, receiveInput)
      .set(kSendClipboard, sendClipboard)
      .set(kShareOnPaste, shareOnPaste)
      .set(kReceiveClipboard, receiveClipboard)
      .set(kSendFiles, sendFiles)
      .set(kReceiveFiles, receiveFiles)
      .set(kShareScreen, shareScreen)
      .set(kShowScreenOnHandoff, showScreenOnHandoff)
      .set(kScreenHandoffMode, screenHandoffMode)
      .set(kNearbyRSSI, nearbyRSSI)
      .set(kScreenQuality, screenQuality)
      .set(kScreenScaling, screenScaling)
      .set(kDesktopShortcut, desktopShortcut)
      .set(kEdgeHandoff, edgeHandoff)
      .set(kHideCursorOnLeave, hideCursorOnLeave)
      .set(kClearFocusOnLeave, clearFocusOnLeave)
      .set(kLowLatencyMode, lowLatencyMode)
      .set(kKeepAwake, keepAwake)
      .set(kSyncKeyboardLayout, syncKeyboardLayout)
      .set(kSharedApplications, sharedApplications)
      .set(kSharedApplicationNames, sharedApplicationNames)
      .set(kExcludeSharedAppChildWindows, excludeSharedAppChildWindows)
      .set(kCustomName, customName)
      .set(kPairingRole, pairingRole)
      .take();
}

PeerPreferences PeerPreferences::fromJson(const json::Json& j) {
  const json::Reader r(j);
  PeerPreferences p = defaults();
  p.edge = r.required<HandoffEdge>(kEdge);
  p.placement = r.optional<DevicePlacement>(kPlacement);
  p.receiveInput = r.required<bool>(kReceiveInput);
  p.sendClipboard = r.required<bool>(kSendClipboard);
  p.shareOnPaste = r.optional<bool>(kShareOnPaste);
  p.receiveClipboard = r.required<bool>(kReceiveClipboard);
  p.sendFiles = r.optional<bool>(kSendFiles);
  p.receiveFiles = r.required<bool>(kReceiveFiles);
  p.shareScreen = r.required<bool>(kShareScreen);
  p.showScreenOnHandoff = r.optional<bool>(kShowScreenOnHandoff);
  p.screenHandoffMode = r.optional<ScreenHandoffMode>(kScreenHandoffMode);
  p.nearbyRSSI = r.optional<double>(kNearbyRSSI);
  p.screenQuality = r.optional<RemoteViewQuality>(kScreenQuality);
  p.screenScaling = r.optional<RemoteScreenScaling>(kScreenScaling);
  p.desktopShortcut = r.optional<DesktopShortcut>(kDesktopShortcut);
  p.edgeHandoff = r.optional<bool>(kEdgeHandoff);
  p.hideCursorOnLeave = r.optional<bool>(kHideCursorOnLeave);
  p.clearFocusOnLeave = r.optional<bool>(kClearFocusOnLeave);
  p.lowLatencyMode = r.optional<bool>(kLowLatencyMode);
  p.keepAwake = r.optional<bool>(kKeepAwake);
  p.syncKeyboardLayout = r.optional<bool>(kSyncKeyboardLayout);
  p.sharedApplications = r.optional<std::vector<std::string>>(kSharedApplications);
  p.sharedApplicationNames = r.optional<std::map<std::string, std::string>>(kSharedApplicationNames);
  p.excludeSharedAppChildWindows = r.optional<bool>(kExcludeSharedAppChildWindows);
  p.customName = r.optional<std::string>(kCustomName);
  p.pairingRole = r.optional<PairingRole>(kPairingRole);
  return p;
}

}  // namespace quandrel
