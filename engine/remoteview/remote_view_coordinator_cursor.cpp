// The sharing side's cursor for viewers that draw it themselves: whether a
// sample is wanted, and publishing each changed appearance once per session.

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

std::optional<Uuid> RemoteViewCoordinator::cursorSession(const Lock&, const Uuid& peer) const {
  if (!sharing_.contains(peer)) return std::nullopt;
  const auto entry = outgoing_.find(peer);
  if (entry == outgoing_.end() || !clientCursorSessions_.contains(entry->second.session)) return std::nullopt;
  return entry->second.session;
}

bool RemoteViewCoordinator::needsCursorSample(const Uuid& peer) const {
  Lock lock(mutex_);
  return cursorSession(lock, peer).has_value();
}

void RemoteViewCoordinator::sampleCursor(const Uuid& peer, const CursorSampler& sample) {
  std::optional<Uuid> session;
  std::optional<RemoteCursorAppearance> last;
  {
    Lock lock(mutex_);
    session = cursorSession(lock, peer);
    if (!session) return;
    const auto sent = lastSentCursor_.find(*session);
    if (sent != lastSentCursor_.end()) last = sent->second;
  }
  const auto appearance = sample(last);
  // Published only to the session it was sampled for.
  if (appearance) publishCursor(*appearance, peer, session);
}

void RemoteViewCoordinator::publishCursor(const RemoteCursorAppearance& appearance, const Uuid& peer) {
  publishCursor(appearance, peer, std::nullopt);
}

void RemoteViewCoordinator::publishCursor(const RemoteCursorAppearance& appearance, const Uuid& peer,
                                          const std::optional<Uuid>& matching) {
  if (!appearance.isValid()) return;
  Uuid session;
  {
    Lock lock(mutex_);
    const auto current = cursorSession(lock, peer);
    if (!current || (matching && *matching != *current)) return;
    const auto sent = lastSentCursor_.find(*current);
    if (sent != lastSentCursor_.end() && sent->second == appearance) return;
    lastSentCursor_[*current] = appearance;
    session = *current;
  }
  auto message = viewMessage(WireCommand::viewCursor, session);
  message.cursorAppearance = appearance;
  send(std::move(message), peer);
}

}  // namespace quandrel
