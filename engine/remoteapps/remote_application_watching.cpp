// The viewing machine's watched windows: starting and ending a window's
// stream, the frames that arrive for it and their acknowledgements, resize
// requests and their results, and the sharing peer's end of a stream.

#include <utility>

#include "engine/remoteapps/remote_application_client.h"

namespace quandrel {

void RemoteApplicationClient::viewWindow(const RemoteApplicationWindow& window, const Uuid& peer,
                                         RemoteViewQuality quality) {
  const auto open = requested_.find(peer);
  if (open == requested_.end() || !open->second.contains(window.bundleID) || !window.isValid()) return;
  for (const auto& [session, watched] : watched_) {
    if (watched.peer == peer && watched.window.id == window.id) return;
  }
  if (watched_.size() >= kMaximumWatchedWindows) return status(peer, RemoteAppStatus::tooManyWindows);
  const Uuid session = Uuid::random();
  watched_[session] = Watched{peer, window};
  WireMessage message(WireCommand::appStart);
  message.lease = session;
  message.appBundleID = window.bundleID;
  message.appWindowID = window.id;
  message.viewQuality = quality;
  message.videoContentRect = true;
  message.appExcludeChildWindows = excludeChildWindows && excludeChildWindows(peer);
  send(std::move(message), peer);
}

void RemoteApplicationClient::closeWindow(std::uint32_t window, const Uuid& peer) {
  std::vector<Uuid> ending;
  for (const auto& [session, watched] : watched_) {
    if (watched.peer == peer && watched.window.id == window) ending.push_back(session);
  }
  for (const auto& session : ending) {
    blur(window, peer);
    readySessions_.erase(session);
    watched_.erase(session);
    send(RemoteAppMessenger::reply(WireCommand::appEnd, session), peer);
  }
}

void RemoteApplicationClient::resize(std::uint32_t window, const Uuid& peer, const DisplayPacket& size,
                                     std::optional<std::uint64_t> sequence) {
  if (!RemoteApplicationWindow::validResize(size)) return;
  for (const auto& [session, watched] : watched_) {
    if (watched.peer != peer || watched.window.id != window) continue;
    WireMessage message = RemoteAppMessenger::reply(WireCommand::appResize, session);
    message.sequence = sequence;
    message.display = size;
    return send(std::move(message), peer);
  }
}

void RemoteApplicationClient::presented(const RemoteViewFrame& frame, const Uuid& peer) {
  acknowledge(frame, peer, true, std::nullopt, std::nullopt);
}

void RemoteApplicationClient::decodingFailed(const RemoteViewFrame& frame, const Uuid& peer, bool codecFailure) {
  const std::optional<RemoteViewQuality> h264 = frame.resolvedCodec() == RemoteViewCodec::h264
                                                    ? std::optional(RemoteViewQuality::dataSaver)
                                                    : std::nullopt;
  acknowledge(frame, peer, false, codecFailure ? 1 : 0, h264);
}

void RemoteApplicationClient::acknowledge(const RemoteViewFrame& frame, const Uuid& peer, bool visible,
                                          std::optional<std::int64_t> version,
                                          std::optional<RemoteViewQuality> quality) {
  const auto watched = watched_.find(frame.session);
  if (watched == watched_.end() || watched->second.peer != peer) return;
  WireMessage message = RemoteAppMessenger::reply(WireCommand::appFrameACK, frame.session);
  message.sequence = frame.sequence;
  message.appVisible = visible;
  message.appVersion = version;
  message.viewQuality = quality;
  send(std::move(message), peer);
}

// A frame counts only for a session watched here from that very peer; any
// other stream is dropped.
void RemoteApplicationClient::frameArrived(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data) {
  const auto watched = watched_.find(frame.session);
  if (watched == watched_.end() || watched->second.peer != peer) return;
  const bool first = readySessions_.insert(frame.session).second;
  const std::uint32_t window = watched->second.window.id;
  if (first && pendingFocus_ && *pendingFocus_ == std::pair(peer, window)) focus(window, peer);
  if (onFrame) onFrame(peer, watched->second.window, frame, data);
}

std::optional<std::pair<Uuid, std::uint32_t>> RemoteApplicationClient::watchedSession(
    const Uuid& peer, const WireMessage& message) const {
  if (!message.lease) return std::nullopt;
  const auto watched = watched_.find(*message.lease);
  if (watched == watched_.end() || watched->second.peer != peer) return std::nullopt;
  return std::pair(*message.lease, watched->second.window.id);
}

// The sharing peer ended a watched window ("appEnd"): nothing goes back,
// its stream has ended already.
void RemoteApplicationClient::receiveEnd(const Uuid& peer, const WireMessage& message) {
  const auto watched = watchedSession(peer, message);
  if (!watched) return;
  const auto& [session, window] = *watched;
  readySessions_.erase(session);
  watched_.erase(session);
  const bool focused = outgoingFocus_ && outgoingFocus_->session == session;
  const bool wished = pendingFocus_ && *pendingFocus_ == std::pair(peer, window);
  if (focused || wished) blur(std::nullopt, std::nullopt);
  if (onWindowEnded) onWindowEnded(peer, window);
  status(peer, RemoteAppStatus::windowClosed);
  if (onFocus) onFocus(peer, window, false);
}

// The sharing peer could not show a watched window ("appUnavailable"): it
// is closed here, which tells the peer ("appEnd").
void RemoteApplicationClient::receiveUnavailable(const Uuid& peer, const WireMessage& message) {
  const auto watched = watchedSession(peer, message);
  if (!watched) return;
  closeWindow(watched->second, peer);
  if (onWindowEnded) onWindowEnded(peer, watched->second);
  status(peer, RemoteAppStatus::windowUnavailable);
}

void RemoteApplicationClient::receiveResizeResult(const Uuid& peer, const WireMessage& message) {
  if (!message.lease || !message.sequence) return;
  const auto watched = watched_.find(*message.lease);
  if (watched == watched_.end() || watched->second.peer != peer) return;
  std::optional<RemoteApplicationWindow> actual;
  if (message.remoteWindows && message.remoteWindows->size() == 1) {
    const auto& window = message.remoteWindows->front();
    if (window.isValid() && window.id == watched->second.window.id &&
        window.bundleID == watched->second.window.bundleID) {
      actual = window;
      watched->second.window = window;
    }
  }
  if (onResized) {
    onResized(peer, watched->second.window.id, *message.sequence, actual, message.appVisible.value_or(false));
  }
}

}  // namespace quandrel
