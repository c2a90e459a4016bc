// The viewing machine's keyboard focus of watched windows and the input the
// person makes in them, forwarded to the sharing peer: one numbering per
// focus shared by input and heartbeats, input held until the peer grants
// the focus, a heartbeat every 0.2 s while it is granted, the keyboard
// layout for peers that follow it, and a paste that waits for the
// clipboard.

#include <limits>
#include <utility>

#include "engine/remoteapps/remote_application_client.h"
#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

namespace {

constexpr std::uint64_t kLastSequence = std::numeric_limits<std::uint64_t>::max();

// Key down, key up and modifier change carry the keyboard layout.
bool carriesLayout(const InputPacket& packet) { return packet.type >= 10 && packet.type <= 12; }

}  // namespace

void RemoteApplicationClient::focus(std::uint32_t window, const Uuid& peer) {
  if (outgoingFocus_ && outgoingFocus_->peer == peer && outgoingFocus_->window == window) {
    if (grantedFocusSession_ == outgoingFocus_->session && onFocus) onFocus(peer, window, true);
    return;
  }
  blur(std::nullopt, std::nullopt);
  for (const auto& [session, watched] : watched_) {
    if (watched.peer != peer || watched.window.id != window) continue;
    if (!readySessions_.contains(session)) {
      pendingFocus_ = std::pair(peer, window);
      return;
    }
    outgoingFocus_ = Inspection::OutgoingFocus{peer, window, session, 0};
    return send(RemoteAppMessenger::reply(WireCommand::appFocus, session), peer);
  }
}

// The two tests are independent: a window given must be the focused or the
// wished-for one, and so must a peer given.
void RemoteApplicationClient::blur(std::optional<std::uint32_t> window, std::optional<Uuid> peer) {
  const bool windowNamed = !window || (outgoingFocus_ && outgoingFocus_->window == *window) ||
                           (pendingFocus_ && pendingFocus_->second == *window);
  const bool peerNamed = !peer || (outgoingFocus_ && outgoingFocus_->peer == *peer) ||
                         (pendingFocus_ && pendingFocus_->first == *peer);
  if (windowNamed && peerNamed) dropFocus(true);
}

// Clears every piece of the focus; `tell`: the peer learns it ("appBlur").
void RemoteApplicationClient::dropFocus(bool tell) {
  pasteBarrier_->drop();
  pendingFocus_.reset();
  if (heartbeat_) heartbeat_->cancel();
  heartbeat_.reset();
  grantedFocusSession_.reset();
  pendingInput_.clear();
  const auto focus = std::exchange(outgoingFocus_, std::nullopt);
  if (focus && tell) send(RemoteAppMessenger::reply(WireCommand::appBlur, focus->session), focus->peer);
}

void RemoteApplicationClient::input(const InputPacket& packet, std::uint32_t window, const Uuid& peer,
                                    const std::optional<std::string>& layout) {
  if (!outgoingFocus_ || outgoingFocus_->peer != peer || outgoingFocus_->window != window) return;
  const Uuid session = outgoingFocus_->session;
  const std::weak_ptr<RemoteApplicationClient> weak = weak_from_this();
  MainQueue& main = services_.mainQueue;
  const ClipboardPasteBarrier::Route route{
      .id = session,
      .enabled = pasteSharingPeers_.contains(peer),
      .prepare =
          [weak, peer](ClipboardPasteBarrier::Completion completion) {
            auto self = weak.lock();
            if (!self || !self->prepareClipboardPaste) return completion(false);
            self->prepareClipboardPaste(peer, std::move(completion));
          },
      .resume = [&main](ClipboardPasteBarrier::Action action) { main.async(std::move(action)); },
      .current =
          [weak, session, peer] {
            auto self = weak.lock();
            return self && self->outgoingFocus_ && self->outgoingFocus_->session == session &&
                   self->pasteSharingPeers_.contains(peer);
          },
  };
  // The barrier may run the failure (which replaces nothing) while it runs;
  // it is kept alive for the call.
  const auto barrier = pasteBarrier_;
  barrier->submit(
      packet, route,
      [weak, packet, window, peer, layout] {
        if (auto self = weak.lock()) self->sendPreparedInput(packet, window, peer, layout);
      },
      [weak] {
        if (auto self = weak.lock()) self->blur(std::nullopt, std::nullopt);
      });
}

void RemoteApplicationClient::sendPreparedInput(const InputPacket& packet, std::uint32_t window, const Uuid& peer,
                                                const std::optional<std::string>& layout) {
  if (!outgoingFocus_ || outgoingFocus_->peer != peer || outgoingFocus_->window != window) return;
  if (NativeInputCodec::validationFailure(packet)) return;
  if (outgoingFocus_->sequence == kLastSequence) return;
  const std::uint64_t sequence = ++outgoingFocus_->sequence;
  WireMessage message(WireCommand::controlInput, std::nullopt, sequence, packet, outgoingFocus_->session);
  if (carriesLayout(packet) && keyboardLayout_.enabled.contains(peer)) {
    keyboardLayout_.adopt(layout);
    message.keyboardLayoutID = keyboardLayout_.source;
  }
  sendOrQueueInput(std::move(message), peer);
}

// Before the grant at most 64 messages wait; one more gives the focus up
// rather than growing the backlog.
void RemoteApplicationClient::sendOrQueueInput(WireMessage message, const Uuid& peer) {
  if (grantedFocusSession_ && grantedFocusSession_ == message.lease) {
    return services_.messenger.lane().sendInput(std::move(message), peer);
  }
  if (pendingInput_.size() >= kMaximumPendingInput) {
    const auto focus = outgoingFocus_;
    blur(std::nullopt, std::nullopt);
    if (focus && onFocus) onFocus(focus->peer, focus->window, false);
    return;
  }
  pendingInput_.push_back(std::move(message));
}

void RemoteApplicationClient::sendInputHeartbeat() {
  if (!outgoingFocus_ || outgoingFocus_->sequence == kLastSequence) return;
  const std::uint64_t sequence = ++outgoingFocus_->sequence;
  WireMessage message(WireCommand::controlHeartbeat, std::nullopt, sequence, std::nullopt, outgoingFocus_->session);
  message.keyboardLayoutID = keyboardLayout_.idFor(outgoingFocus_->peer);
  sendOrQueueInput(std::move(message), outgoingFocus_->peer);
}

void RemoteApplicationClient::scheduleInputHeartbeat() {
  if (heartbeat_) heartbeat_->cancel();
  const std::weak_ptr<RemoteApplicationClient> weak = weak_from_this();
  heartbeat_ = services_.scheduler.after(kInputHeartbeatInterval, [weak] {
    if (auto self = weak.lock()) self->inputHeartbeatTick();
  });
}

void RemoteApplicationClient::inputHeartbeatTick() {
  heartbeat_.reset();
  if (!outgoingFocus_) return;
  if (outgoingFocus_->sequence == kLastSequence) return blur(std::nullopt, std::nullopt);
  sendInputHeartbeat();
  if (outgoingFocus_) scheduleInputHeartbeat();
}

void RemoteApplicationClient::keyboardLayout(const std::optional<std::string>& layout, std::set<Uuid> enabledFor) {
  if (keyboardLayout_.update(layout, std::move(enabledFor))) sendInputHeartbeat();
}

// The layout switched here without a key (a chord or the desktop's
// switcher) reaches the focused peer before the next key does.
void RemoteApplicationClient::watchKeyboardLayout() {
  if (!services_.layouts) return;
  const std::weak_ptr<RemoteApplicationClient> weak = weak_from_this();
  auto watch = services_.layouts->watchCurrent([weak] {
    auto self = weak.lock();
    if (self) self->keyboardLayout(self->services_.layouts->currentID(), self->keyboardLayout_.enabled);
  });
  if (watch) {
    layoutWatch_ = std::move(*watch);
  } else {
    logger_.notice("Keyboard layout changes unheard: {}", {pub(watch.error().reason)});
  }
}

void RemoteApplicationClient::setPasteSharingPeers(std::set<Uuid> peers) { pasteSharingPeers_ = std::move(peers); }

// --- the peer's answers ---

void RemoteApplicationClient::receiveFocused(const Uuid& peer, const WireMessage& message) {
  if (!outgoingFocus_ || outgoingFocus_->peer != peer || outgoingFocus_->session != message.lease) return;
  const auto focus = *outgoingFocus_;
  grantedFocusSession_ = focus.session;
  for (auto& held : std::exchange(pendingInput_, {})) services_.messenger.lane().sendInput(std::move(held), peer);
  sendInputHeartbeat();
  scheduleInputHeartbeat();
  if (onFocus) onFocus(peer, focus.window, true);
}

// "appBlurred" (`unavailable` false) or "appFocusUnavailable" for the
// focus asked.
void RemoteApplicationClient::receiveFocusLost(const Uuid& peer, const WireMessage& message, bool unavailable) {
  if (!outgoingFocus_ || outgoingFocus_->peer != peer || outgoingFocus_->session != message.lease) return;
  const std::uint32_t window = outgoingFocus_->window;
  blur(std::nullopt, std::nullopt);
  if (onFocus) onFocus(peer, window, false);
  if (unavailable) status(peer, RemoteAppStatus::focusUnavailable);
}

// The shape is shown a turn later, after what the same message changed.
void RemoteApplicationClient::receiveCursor(const Uuid& peer, const WireMessage& message) {
  if (!message.lease || !message.cursorAppearance || !message.cursorAppearance->isValid()) return;
  const auto watched = watched_.find(*message.lease);
  if (watched == watched_.end() || watched->second.peer != peer) return;
  const std::weak_ptr<RemoteApplicationClient> weak = weak_from_this();
  services_.mainQueue.async([weak, peer, window = watched->second.window.id, appearance = *message.cursorAppearance] {
    auto self = weak.lock();
    if (self && self->onCursor) self->onCursor(peer, window, appearance);
  });
}

}  // namespace quandrel
