#include "engine/settings/workspace_preferences.h"

namespace quandrel {

namespace {

constexpr std::string_view kVersion = "version";
constexpr std::string_view kPeers = "peers";
constexpr std::string_view kSeparateControlFocus = "separateControlFocus";
constexpr std::string_view kLocalKeepAwake = "localKeepAwake";
constexpr std::string_view kClosedLidAwakePeers = "closedLidAwakePeers";
constexpr std::string_view kBlockIncomingControl = "blockIncomingControl";
constexpr std::string_view kLocalName = "localName";
constexpr std::string_view kDockBehavior = "dockBehavior";
constexpr std::string_view kShowMenuBarIcon = "showMenuBarIcon";
constexpr std::string_view kLocalNetworkAccessRequested = "localNetworkAccessRequested";

}  // namespace

PeerPreferences WorkspacePreferences::preferences(const Uuid& peer) const {
  auto it = peers.find(peer.toString());
  return it == peers.end() ? PeerPreferences::defaults() : it->second;
}

void WorkspacePreferences::set(const PeerPreferences& preferences, const Uuid& peer) {
  peers.insert_or_assign(peer.toString(), preferences);
}

void WorkspacePreferences::remove(const Uuid& peer) {
  peers.erase(peer.toString());
  if (closedLidAwakePeers) closedLidAwakePeers->erase(peer);
}

bool WorkspacePreferences::hasValidLocalName() const {
  if (!localName) return true;
  if (localName->empty()) return false;
  const auto normalized = PeerPreferences::normalizedName(*localName);
  return normalized && *normalized == *localName;
}

json::Json WorkspacePreferences::toJson() const {
  return json::Writer()
      .set(kVersion, version)
      .set(kPeers, peers)
      .set(kSeparateControlFocus, separateControlFocus)
      .set(kLocalKeepAwake, localKeepAwake)
      .set(kClosedLidAwakePeers, closedLidAwakePeers)
      .set(kBlockIncomingControl, blockIncomingControl)
      .set(kLocalName, localName)
      .set(kDockBehavior, dockBehavior)
      .set(kShowMenuBarIcon, showMenuBarIcon)
      .set(kLocalNetworkAccessRequested, localNetworkAccessRequested)
      .take();
}

WorkspacePreferences WorkspacePreferences::fromJson(const json::Json& j) {
  const json::Reader r(j);
  WorkspacePreferences p(r.required<std::int64_t>(kVersion),
                         r.required<std::map<std::string, PeerPreferences>>(kPeers));
  p.separateControlFocus = r.optional<bool>(kSeparateControlFocus);
  p.localKeepAwake = r.optional<KeepAwakeState>(kLocalKeepAwake);
  p.closedLidAwakePeers = r.optional<std::set<Uuid>>(kClosedLidAwakePeers);
  p.blockIncomingControl = r.optional<bool>(kBlockIncomingControl);
  p.localName = r.optional<std::string>(kLocalName);
  p.dockBehavior = r.optional<WorkspaceDockBehavior>(kDockBehavior);
  p.showMenuBarIcon = r.optional<bool>(kShowMenuBarIcon);
  p.localNetworkAccessRequested = r.optional<bool>(kLocalNetworkAccessRequested);
  return p;
}

}  // namespace quandrel
