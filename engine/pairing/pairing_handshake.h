#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame_decoder.h"
#include "engine/pairing/pairing_packet.h"
#include "engine/pairing/pairing_session_crypto.h"
#include "engine/pairing/pairing_status.h"
#include "engine/pairing/pin_key_exchange.h"
#include "engine/transport/connection_card.h"
#include "engine/transport/pairing_role.h"
#include "runtime/bytes.h"
#include "runtime/date.h"
#include "runtime/uuid.h"

namespace quandrel {

// The packet exchange of one pairing attempt on one device, as a value: the
// hellos, the PIN key exchange, the sealed cards, the three confirmations and
// the hand-over of the other device's card for saving. Received bytes,
// time-outs, a lost connection and the workspace model's answer go in; the
// frames to send and what the owner must do next come out. It does no I/O,
// holds no queue or timer, and is told the time by its owner: uptime seconds
// for its time-outs, the wall clock for cards.
//
// The initiator (the device that connects) sends its hello once connected.
// The responder answers with its own hello and then waits for the
// initiator's key-exchange message, the first packet that carries a guess of
// the PIN: only then does it ask its owner for the PIN (outcome `guess`), so
// a connection that stops short of it costs no attempt of the pairing window.
// The responder sends its own key-exchange message once it has the PIN.
//
// A failure ends the handshake; every input after that gives a `failed`
// step without status. An input that does not fit the moment (`admit`
// without a guess waiting, a second `saved`) gives an empty step.
class PairingHandshake {
public:
  // A whole attempt, the workspace model's saving included.
  static constexpr double kSessionTimeout = 12;
  // Responder: from the connection's arrival until the initiator's PIN guess.
  static constexpr double kGuessTimeout = 3;
  // Names are user-perceived characters (grapheme clusters).
  static constexpr std::size_t kMaximumNameCharacters = 128;
  // Largest read a receive needs: one whole frame with its length prefix.
  static constexpr std::size_t kReceiveChunkBytes = PairingPacket::kLimit + 4;
  static constexpr std::string_view kOtherDeviceName = "the other computer";

  // This device as the handshake presents it.
  struct Local {
    Uuid id;
    Bytes certificate;  // DER, for the card
    std::string name;   // sent in the hello and the card, cut to 128 characters
    std::optional<PairingRole> role;
  };

  enum class Outcome {
    // Send `frames` and go on receiving.
    proceed,
    // Responder: send `frames`, then count one attempt of the pairing window
    // and call `admit` with its PIN, or end the attempt when none is left.
    guess,
    // Send `frames`; `card` is the other device's, authenticated and valid:
    // have it saved and call `saved` with the answer.
    handOver,
    // Paired with `peer()` once `frames` have been handed to the network.
    completed,
    // Over: report `status` (none: nothing to report).
    failed,
  };

  struct Step {
    std::vector<Bytes> frames;
    Outcome outcome = Outcome::proceed;
    std::optional<PairingStatus> status;
    std::optional<ConnectionCard> card;
  };

  // The device that connects. `pin`: as the user typed it; `expected`: the
  // identifier the other device must have; `hosts`: the addresses its card
  // announces (the first eight are kept); `now`: uptime of the start.
  static PairingHandshake initiator(Local local, std::string pin, std::optional<Uuid> expected,
                                    std::vector<std::string> hosts, double now);
  // The device whose listener accepted the connection at uptime `now`.
  static PairingHandshake responder(Local local, double now);

  ~PairingHandshake();
  PairingHandshake(PairingHandshake&&) = default;
  PairingHandshake& operator=(PairingHandshake&&) = default;

  // The connection is ready: the initiator's hello (the responder has nothing to say).
  Step connected();
  // Bytes that arrived, in order, cut anywhere; `now` dates and checks cards.
  Step receive(ByteSpan bytes, Date now);
  // Responder, after `guess`: the window admitted this attempt with `pin`;
  // `hosts` are the addresses this device's card announces.
  Step admit(std::string pin, std::vector<std::string> hosts, Date now);
  // The workspace model's answer to `handOver`: whether it saved the card.
  Step saved(bool saved);
  // The connection ended with `cause` (interrupted, unreachable, networkDenied).
  Step lost(PairingStatus cause);
  // Uptime `now` has reached `deadline()`: the attempt times out unless the
  // deadline has moved on since.
  Step tick(double now);

  // The uptime by which the next step must have happened.
  double deadline() const;
  bool initiating() const { return initiating_; }
  // The other device's hello has been accepted.
  bool introduced() const { return peerID_.has_value(); }
  std::optional<Uuid> peer() const { return peerID_; }
  // This device's model has saved the other device.
  bool stored() const { return stored_; }
  bool isOver() const { return over_; }
  // The protocol phase, for logs ("hello", "exchange", "card", ...).
  std::string_view phaseName() const;

private:
  enum class Phase { hello, exchange, card, accepted, confirm, persisting, done };

  PairingHandshake(Local local, bool initiating, std::string pin, std::optional<Uuid> expected,
                   std::vector<std::string> hosts, double now);

  // Consumes the payloads received so far until one pauses or ends the attempt.
  Step consumeQueued(Date now);
  void consume(const PairingPacket& packet, Date now, Step& step);
  void consumeHello(const PairingPacket& packet, Step& step);
  void consumeExchange(const PairingPacket& packet, Date now, Step& step);
  void consumeCard(const PairingPacket& packet, Date now, Step& step);
  void consumeConfirmation(const PairingPacket& packet, Step& step);
  void consumeDone(const PairingPacket& packet, Step& step);
  // Makes the key exchange from the PIN, which is wiped.
  void makeExchange();
  void sendHello(Step& step) const;
  void sendExchange(Step& step) const;
  void sendCard(Step& step, Date now);
  void sendConfirmation(Step& step, std::string_view kind, PairingWord word) const;
  PairingPacket packet(std::string_view kind) const;
  // Runs `work`; a typed error of decoding, checking, sealing or framing
  // becomes the status that explains it.
  static std::optional<PairingStatus> guarded(const std::function<void()>& work);
  // Ends the handshake with `status`.
  Step endWith(PairingStatus status);
  void wipePIN();

  Local local_;
  bool initiating_;
  std::string pin_;
  std::optional<Uuid> expected_;
  std::vector<std::string> hosts_;
  double startedAt_;
  Phase phase_ = Phase::hello;
  bool over_ = false;
  bool stored_ = false;
  // The session identifier (the initiator's, carried by every packet), the
  // cards and the key.
  PairingSessionCrypto crypto_;
  std::optional<Uuid> peerID_;
  std::string peerName_{kOtherDeviceName};
  std::unique_ptr<PINKeyExchange> exchange_;
  // Responder: the initiator's key-exchange message, until `admit`.
  std::optional<Bytes> guess_;
  std::optional<ConnectionCard> card_;
  FrameDecoder decoder_{PairingPacket::kLimit};
  // Received payloads not consumed yet (those behind a guess wait for `admit`).
  std::deque<Bytes> payloads_;
};

}  // namespace quandrel
