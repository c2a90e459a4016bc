// The viewing client itself, and its requests: asking a peer for its
// catalogue and for the window lists of the applications opened there,
// with their time-outs, and taking the replies that answer the latest
// requests. Watched windows and input forwarding are in the files beside
// it.

#include <algorithm>
#include <set>
#include <utility>

#include "engine/remoteapps/remote_application_client.h"

namespace quandrel {

namespace {

template <typename Record, typename Id>
bool idsUnique(const std::vector<Record>& records, Id Record::*id) {
  std::set<Id> seen;
  return std::all_of(records.begin(), records.end(), [&](const Record& r) { return seen.insert(r.*id).second; });
}

}  // namespace

std::shared_ptr<RemoteApplicationClient> RemoteApplicationClient::make(Services services) {
  auto client = std::shared_ptr<RemoteApplicationClient>(new RemoteApplicationClient(std::move(services)));
  client->watchKeyboardLayout();
  return client;
}

RemoteApplicationClient::~RemoteApplicationClient() {
  if (heartbeat_) heartbeat_->cancel();
}

// A focus on the peer's windows is forgotten without telling the peer: its
// connection is gone or starts afresh.
void RemoteApplicationClient::close(const Uuid& peer) {
  if ((outgoingFocus_ && outgoingFocus_->peer == peer) || (pendingFocus_ && pendingFocus_->first == peer)) {
    dropFocus(false);
  }
  windows_.erase(peer);
  requested_.erase(peer);
  appRequests_.erase(peer);
  catalogRequests_.erase(peer);
  answeredCatalogues_.erase(peer);
  answeredApps_.erase(peer);
  std::erase_if(watched_, [&](const auto& entry) {
    if (entry.second.peer != peer) return false;
    readySessions_.erase(entry.first);
    return true;
  });
}

void RemoteApplicationClient::status(const Uuid& peer, RemoteAppStatus status) {
  if (onStatus) onStatus(peer, status);
}

RemoteApplicationClient::Inspection RemoteApplicationClient::inspect() const {
  std::map<Uuid, std::pair<Uuid, RemoteApplicationWindow>> incoming;
  for (const auto& [session, watched] : watched_) incoming[session] = {watched.peer, watched.window};
  return Inspection{
      .catalogRequests = catalogRequests_,
      .requested = requested_,
      .appRequests = appRequests_,
      .windows = windows_,
      .incoming = std::move(incoming),
      .outgoingFocus = outgoingFocus_,
      .grantedFocusSession = grantedFocusSession_,
      .pendingFocus = pendingFocus_,
      .pendingInput = pendingInput_.size(),
  };
}

// --- requests ---

void RemoteApplicationClient::requestCatalogue(const Uuid& peer) {
  const Uuid token = Uuid::random();
  catalogRequests_[peer] = token;
  answeredCatalogues_.erase(peer);
  WireMessage message(WireCommand::appCatalogue);
  message.transfer = token;
  send(std::move(message), peer);
  timeout(peer, token, std::nullopt);
}

void RemoteApplicationClient::open(const std::string& bundle, const Uuid& peer, bool activate) {
  if (!RemoteApplication{bundle, std::string(kValidationName)}.isNativeSource()) return;
  if (!wouldOpen(bundle, peer)) return status(peer, RemoteAppStatus::tooManyApplications);
  requested_[peer].insert(bundle);
  const Uuid token = Uuid::random();
  appRequests_[peer][bundle] = token;
  if (auto answered = answeredApps_.find(peer); answered != answeredApps_.end()) answered->second.erase(bundle);
  WireMessage message(WireCommand::appWindows);
  message.transfer = token;
  message.appBundleID = bundle;
  message.appVisible = activate;
  send(std::move(message), peer);
  timeout(peer, token, bundle);
}

bool RemoteApplicationClient::wouldOpen(const std::string& bundle, const Uuid& peer) const {
  std::size_t open = 0;
  for (const auto& [who, bundles] : requested_) open += bundles.size();
  const auto mine = requested_.find(peer);
  return open < kMaximumOpenApplications || (mine != requested_.end() && mine->second.contains(bundle));
}

void RemoteApplicationClient::closeApplication(const std::string& bundle, const Uuid& peer) {
  std::vector<std::uint32_t> windows;
  for (const auto& [session, watched] : watched_) {
    if (watched.peer == peer && watched.window.bundleID == bundle) windows.push_back(watched.window.id);
  }
  for (auto window : windows) closeWindow(window, peer);
  if (auto found = requested_.find(peer); found != requested_.end()) found->second.erase(bundle);
  if (auto found = appRequests_.find(peer); found != appRequests_.end()) found->second.erase(bundle);
  if (auto found = answeredApps_.find(peer); found != answeredApps_.end()) found->second.erase(bundle);
  WireMessage message(WireCommand::appUnwatch);
  message.appBundleID = bundle;
  send(std::move(message), peer);
}

// A request unanswered after 5 s is reported once; it stays current, so a
// late answer is still taken.
void RemoteApplicationClient::timeout(const Uuid& peer, const Uuid& token, const std::optional<std::string>& bundle) {
  const std::weak_ptr<RemoteApplicationClient> weak = weak_from_this();
  services_.scheduler.after(kReplyTimeout, [weak, peer, token, bundle] {
    auto self = weak.lock();
    if (!self) return;
    if (bundle) {
      const auto requests = self->appRequests_.find(peer);
      if (requests == self->appRequests_.end()) return;
      const auto current = requests->second.find(*bundle);
      if (current == requests->second.end() || current->second != token) return;
      const auto answered = self->answeredApps_.find(peer);
      if (answered != self->answeredApps_.end() && answered->second.contains(*bundle)) return;
    } else {
      const auto current = self->catalogRequests_.find(peer);
      if (current == self->catalogRequests_.end() || current->second != token) return;
      if (self->answeredCatalogues_.contains(peer)) return;
    }
    self->status(peer, RemoteAppStatus::noAnswer);
  });
}

// --- replies ---

// Refused as a whole unless it answers the latest request and every entry
// is valid and unique; generated viewers are left out of what is delivered.
void RemoteApplicationClient::receiveCatalogue(const Uuid& peer, const WireMessage& message) {
  const auto current = catalogRequests_.find(peer);
  if (!message.transfer || current == catalogRequests_.end() || current->second != *message.transfer) return;
  if (!message.remoteApps || message.remoteApps->size() > kMaximumCatalogue) return;
  const auto& applications = *message.remoteApps;
  if (!idsUnique(applications, &RemoteApplication::id) || !RemoteApplication::catalogueAccepted(applications)) return;
  answeredCatalogues_.insert(peer);
  std::vector<RemoteApplication> offered;
  std::copy_if(applications.begin(), applications.end(), std::back_inserter(offered),
               [](const RemoteApplication& a) { return a.isNativeSource(); });
  if (onCatalogue) onCatalogue(peer, offered);
}

void RemoteApplicationClient::receiveWindows(const Uuid& peer, const WireMessage& message) {
  if (!message.appBundleID || !message.transfer) return;
  const std::string& bundle = *message.appBundleID;
  const auto requests = appRequests_.find(peer);
  if (requests == appRequests_.end()) return;
  const auto current = requests->second.find(bundle);
  if (current == requests->second.end() || current->second != *message.transfer) return;
  if (!message.remoteWindows || message.remoteWindows->size() > kMaximumListedWindows) return;
  const auto& windows = *message.remoteWindows;
  if (!idsUnique(windows, &RemoteApplicationWindow::id) ||
      !RemoteApplicationWindow::windowListAccepted(windows, bundle)) {
    return;
  }
  answeredApps_[peer].insert(bundle);
  auto& known = windows_[peer];
  std::erase_if(known, [&](const auto& entry) { return entry.second.bundleID == bundle; });
  for (const auto& window : windows) known[window.id] = window;
  std::optional<Bytes> icon;
  if (message.data && message.data->size() <= kMaximumIconBytes) icon = *message.data;
  if (onWindows) onWindows(peer, bundle, windows, icon);
}

// A refusal names no reason and withdraws no request, so a late result is
// still taken; but it is an answer: the peer's pending requests no longer
// time out, which would replace the advice to allow sharing with the wrong
// advice to update.
//
// A refused focus ends the focus; a refused watched window ends, and the
// peer is told ("appEnd") so that a capture it may still run stops.
void RemoteApplicationClient::receiveDenied(const Uuid& peer, const WireMessage& message) {
  if (outgoingFocus_ && outgoingFocus_->peer == peer && outgoingFocus_->session == message.lease) {
    const std::uint32_t window = outgoingFocus_->window;
    blur(std::nullopt, std::nullopt);
    if (onFocus) onFocus(peer, window, false);
  }
  if (const auto watched = watchedSession(peer, message)) {
    const auto& [session, window] = *watched;
    if (pendingFocus_ && *pendingFocus_ == std::pair(peer, window)) blur(std::nullopt, std::nullopt);
    readySessions_.erase(session);
    watched_.erase(session);
    send(RemoteAppMessenger::reply(WireCommand::appEnd, session), peer);
    if (onWindowEnded) onWindowEnded(peer, window);
  }
  if (catalogRequests_.contains(peer)) answeredCatalogues_.insert(peer);
  if (const auto requests = appRequests_.find(peer); requests != appRequests_.end()) {
    for (const auto& [bundle, token] : requests->second) answeredApps_[peer].insert(bundle);
  }
  status(peer, RemoteAppStatus::notAllowed);
}

}  // namespace quandrel
