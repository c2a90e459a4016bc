// Hello and messaging: the ready check, the hello exchange, the receive loop,
// payload dispatch and the bounded JSON and binary sends.

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_channel.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/binary_input_error.h"
#include "engine/wire/binary_paste_piece.h"
#include "engine/wire/binary_video.h"
#include "engine/wire/video_datagram.h"
#include "runtime/error.h"
#include "runtime/exclusive_engine_queue.h"

namespace quandrel {

namespace {

constexpr std::string_view kHelloKind = "hello";

bool startsWithMagic(const Bytes& payload, const std::array<std::uint8_t, 4>& magic) {
  return startsWith(payload, magic);
}

// Whether a "QDI1" record decodes and carries `epoch`.
bool hasEpoch(const Bytes& record, const std::optional<Uuid>& epoch) {
  try {
    return BinaryInput::decode(record).epoch == epoch;
  } catch (const Error<BinaryInputError>&) {
    return false;
  }
}

// `completion`, or one that does nothing when there is none: the lane calls
// every completion it is given.
PeerTransport::Completion orNothing(PeerTransport::Completion completion) {
  if (!completion) return [](bool) {};
  return completion;
}

}  // namespace

// --- hello ---

WireMessage PeerTransport::makeHello(const Channel& channel, bool full) const {
  WireMessage hello{std::string(kHelloKind), channel.epoch};
  if (!full) return hello;
  if (options_.installedVersion) {
    hello.installedVersion = options_.installedVersion->version();
    hello.installedBuild = options_.installedVersion->build();
  }
  if (options_.kind == LaneKind::control) {
    hello.inputVersion = 1;
    hello.keyboardLayoutVersion = 1;
    hello.pointerDeltaVersion = 1;
  }
  return hello;
}

void PeerTransport::ready(const std::shared_ptr<Channel>& channel) {
  if (channel->ready) return;
  auto version = channel->connection->negotiatedProtocolVersion();
  std::uint16_t expected = datagrams() ? net::kDtls12Version : net::kTls13Version;
  if (!version || *version != expected) {
    close(channel, "wrong protocol");
    return;
  }
  channel->ready = true;
  logger_.debug("Hello sent lane={} peer={} outgoing={}",
                {pub(lane()), pub(channel->peerID.toString()), pub(channel->locallyInitiated ? "true" : "false")});
  sendOnChannel(makeHello(*channel, true), channel, nullptr);
  receive(channel);
  if (datagrams()) retryHello(channel, kHelloResends);
}

void PeerTransport::retryHello(const std::shared_ptr<Channel>& channel, int remaining) {
  std::weak_ptr<Channel> weakChannel = channel;
  after(kHelloResendInterval, [weakChannel, remaining](PeerTransport& lane) {
    auto channel = weakChannel.lock();
    if (!channel || !lane.isCurrent(channel) || channel->helloReceived || remaining <= 0) return;
    lane.sendOnChannel(lane.makeHello(*channel, false), channel, nullptr);
    lane.retryHello(channel, remaining - 1);
  });
}

void PeerTransport::helloReceived(const std::shared_ptr<Channel>& channel, const WireMessage& hello) {
  channel->helloReceived = true;
  channel->remoteEpoch = hello.epoch;
  logger_.debug("Hello received lane={} peer={}", {pub(lane()), pub(channel->peerID.toString())});
  record(DiagnosticCode::transportReady, channel->peerID);
  heardFrom(*channel);
  scheduleKeepalive();
  channel->inputVersion = hello.inputVersion;
  channel->keyboardLayoutVersion = hello.keyboardLayoutVersion;
  channel->pointerDeltaVersion = hello.pointerDeltaVersion;
  const Uuid peer = channel->peerID;
  const Uuid epoch = *hello.epoch;
  if (inputRoute_ && channel->inputVersion == 1) inputRoute_->open(peer, channel->epoch, epoch);
  bool keyboard = hello.keyboardLayoutVersion == 1;
  std::optional<WorkspaceInstalledVersion> installed;
  if (hello.installedBuild) installed = WorkspaceInstalledVersion::make(hello.installedVersion.optional(), *hello.installedBuild);
  if (onLaneReady) onLaneReady(peer, epoch);
  postMain([peer, epoch, keyboard, installed](PeerTransport& lane) {
    if (lane.onKeyboardLayoutCapability) lane.onKeyboardLayoutCapability(peer, keyboard);
    if (lane.onReady) lane.onReady(peer, epoch);
    if (installed && lane.onInstalledVersion) lane.onInstalledVersion(peer, epoch, *installed);
  });
}

// The peer repeats its hello only while ours has not reached it: a lost
// datagram would otherwise leave its side without a hello until the 8 s
// limit closes the channel. An answer is marked and never answered, and
// answers are spaced and counted per channel, so hellos crossing on a slow
// link cannot keep bouncing between the two sides (a peer that answers
// every hello, marked or not, meets the same bounds here).
void PeerTransport::answerRepeatedHello(const std::shared_ptr<Channel>& channel, const WireMessage& hello) {
  if (hello.helloAnswer == true || !hello.epoch || hello.epoch != channel->remoteEpoch) return;
  const double time = now();
  if (channel->helloAnswersLeft <= 0 || time < channel->nextHelloAnswerAt) return;
  --channel->helloAnswersLeft;
  channel->nextHelloAnswerAt = time + kHelloAnswerInterval;
  WireMessage answer = makeHello(*channel, true);
  answer.helloAnswer = true;
  sendOnChannel(std::move(answer), channel, nullptr);
}

// --- receiving ---

void PeerTransport::receive(const std::shared_ptr<Channel>& channel) {
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  std::weak_ptr<Channel> weakChannel = channel;
  // The rest of a payload longer than one read is received straight into
  // the payload, in as few receives as the connection can fill, instead of
  // reads that are then copied into it.
  if (const std::size_t missing = channel->decoder.missing(); !datagrams() && missing > kStreamReadBytes) {
    Bytes payload = channel->decoder.takePayload();
    const std::size_t taken = payload.size();
    channel->connection->receiveInto(
        std::move(payload), missing,
        [weak, weakChannel, taken](Bytes payload, bool isComplete, std::optional<NetworkError> error) {
          auto self = live(weak);
          auto channel = weakChannel.lock();
          if (!self || !channel || !self->isCurrent(channel)) return;
          self->receivedIntoPayload(channel, std::move(payload), taken, isComplete, std::move(error));
        });
    return;
  }
  channel->connection->receive(
      datagrams() ? 0 : kStreamReadBytes,
      [weak, weakChannel](Bytes content, bool isComplete, std::optional<NetworkError> error) {
        auto self = live(weak);
        auto channel = weakChannel.lock();
        if (!self || !channel || !self->isCurrent(channel)) return;
        self->received(channel, std::move(content), isComplete, std::move(error));
      });
}

void PeerTransport::receivedDatagram(const std::shared_ptr<Channel>& channel, Bytes content,
                                     std::optional<NetworkError> error) {
  if (!content.empty()) {
    if (!consume(content, channel)) {
      close(channel, "malformed datagram");
      return;
    }
    if (!isCurrent(channel)) return;
  }
  if (error) {
    close(channel, "receive failed");
  } else {
    receive(channel);
  }
}

void PeerTransport::received(const std::shared_ptr<Channel>& channel, Bytes content, bool isComplete,
                             std::optional<NetworkError> error) {
  if (datagrams()) return receivedDatagram(channel, std::move(content), std::move(error));
  std::vector<Bytes> payloads;
  if (!content.empty()) {
    channel->lastReceiveAt = now();
    heardFrom(*channel);
    try {
      payloads = channel->decoder.append(content);
    } catch (const Error<FrameError>&) {
      record(DiagnosticCode::receiveMalformed, channel->peerID);
      close(channel, "malformed frame");
      return;
    }
  }
  finishReceive(channel, payloads, isComplete, error);
}

void PeerTransport::receivedIntoPayload(const std::shared_ptr<Channel>& channel, Bytes payload, std::size_t taken,
                                        bool isComplete, std::optional<NetworkError> error) {
  if (payload.size() > taken) {
    channel->lastReceiveAt = now();
    heardFrom(*channel);
  }
  std::vector<Bytes> payloads;
  try {
    // Given back in every case, also with nothing added: the decoder needs
    // its payload to go on.
    if (auto completed = channel->decoder.givePayload(std::move(payload))) payloads.push_back(std::move(*completed));
  } catch (const Error<FrameError>&) {
    record(DiagnosticCode::receiveMalformed, channel->peerID);
    close(channel, "malformed frame");
    return;
  }
  finishReceive(channel, payloads, isComplete, error);
}

void PeerTransport::finishReceive(const std::shared_ptr<Channel>& channel, const std::vector<Bytes>& payloads,
                                  bool isComplete, const std::optional<NetworkError>& error) {
  for (const auto& payload : payloads) {
    if (auto consumed = consume(payload, channel); !consumed) {
      logger_.error("Closing channel after malformed receive lane={} reason={}",
                    {pub(lane()), pub(rawValue(consumed.error()))});
      record(DiagnosticCode::receiveMalformed, channel->peerID);
      close(channel, "malformed message");
      return;
    }
    if (!isCurrent(channel)) return;
  }
  if (!isComplete && !error) {
    receive(channel);
  } else {
    record(DiagnosticCode::receiveEnded, channel->peerID);
    close(channel, error ? "receive failed" : "stream ended");
  }
}

std::expected<void, ReceiveError> PeerTransport::consume(const Bytes& payload, const std::shared_ptr<Channel>& channel) {
  if (channel->helloReceived) {
    auto binary = consumeBinary(payload, channel);
    if (!binary) return std::unexpected(binary.error());
    if (*binary) return {};
  }
  if (static_cast<std::int64_t>(payload.size()) > kJsonPayloadLimit) return std::unexpected(ReceiveError::oversized);
  std::optional<WireMessage> message;
  try {
    message.emplace(WireMessage::decodeJson(payload));
  } catch (const json::DecodeError&) {
    return std::unexpected(ReceiveError::malformedMessage);
  }
  if (message->version != WireMessage::kVersion) return std::unexpected(ReceiveError::malformedMessage);
  return consumeMessage(std::move(*message), channel);
}

// A binary record of the lane's kind: true when it was consumed, false when
// the payload is to be read as JSON.
std::expected<bool, ReceiveError> PeerTransport::consumeBinary(const Bytes& payload,
                                                               const std::shared_ptr<Channel>& channel) {
  const bool input = startsWithMagic(payload, BinaryInput::magic);
  switch (options_.kind) {
    case LaneKind::control:
      if (!input) return false;
      if (channel->inputVersion != 1) return std::unexpected(ReceiveError::malformedInput);
      if (auto result = inputRoute_->receive(channel->peerID, payload, false); !result) {
        return std::unexpected(result.error());
      }
      return true;
    case LaneKind::input:
      if (!input) return false;
      if (onBinary) onBinary(channel->peerID, payload);
      return true;
    case LaneKind::view:
      if (input) {
        if (!hasEpoch(payload, channel->remoteEpoch)) return std::unexpected(ReceiveError::malformedInput);
        if (onBinary) onBinary(channel->peerID, payload);
        return true;
      }
      [[fallthrough]];
    case LaneKind::video:
      if (!startsWithMagic(payload, BinaryVideo::magic) &&
          !(datagrams() && startsWithMagic(payload, VideoDatagram::magic))) {
        return false;
      }
      if (onBinary) onBinary(channel->peerID, payload);
      return true;
    case LaneKind::messages:
      // A file lane's paste pieces ("QDP1"), sent only to peers that asked for them.
      if (!startsWithMagic(payload, BinaryPastePiece::magic)) return false;
      if (onBinary) onBinary(channel->peerID, payload);
      return true;
  }
  return false;
}

std::expected<void, ReceiveError> PeerTransport::consumeMessage(WireMessage message,
                                                                const std::shared_ptr<Channel>& channel) {
  if (!channel->helloReceived) {
    if (message.kind != kHelloKind || !message.epoch) return std::unexpected(ReceiveError::unexpectedHello);
    helloReceived(channel, message);
    return {};
  }
  if (message.kind == kHelloKind) {
    if (!datagrams()) return std::unexpected(ReceiveError::unexpectedHello);
    answerRepeatedHello(channel, message);
    return {};
  }
  if (consumeKeepalive(message, channel)) return {};
  deliverMessage(channel->peerID, std::move(message));
  return {};
}

void PeerTransport::deliverMessage(const Uuid& peer, WireMessage message) {
  if (onRealtimeMessage && onRealtimeMessage(peer, message)) return;
  postMain([peer, message = std::move(message)](PeerTransport& lane) {
    if (lane.onMessage) lane.onMessage(peer, message);
  });
}

// --- JSON sends ---

// Input goes into the route on the caller's thread while the lane is idle,
// as if it were the lane queue's next work: its datagram is sealed and sent
// before this returns, without waking the lane's thread first.
void PeerTransport::send(WireMessage message, const Uuid& peer, Completion completion) {
  if (exclusive_ != nullptr && !isReleased() && isInputKind(message.kind)) {
    const bool ranHere = exclusive_->runIfIdle([&] {
      Completion complete = orNothing(std::move(completion));
      if (isReleased()) return complete(false);
      sendOnQueue(std::move(message), peer, nullptr, std::move(complete));
    });
    if (ranHere) return;
  }
  send(std::move(message), peer, nullptr, std::move(completion));
}

void PeerTransport::send(WireMessage message, const Uuid& peer, Condition ifCurrent, Completion completion) {
  Completion complete = orNothing(std::move(completion));
  asyncOr(
      [message = std::move(message), peer, ifCurrent = std::move(ifCurrent), complete](PeerTransport& lane) mutable {
        lane.sendOnQueue(std::move(message), peer, ifCurrent, std::move(complete));
      },
      [complete] { complete(false); });
}

void PeerTransport::sendOnQueue(WireMessage message, const Uuid& peer, const Condition& ifCurrent,
                                Completion completion) {
  assertOnQueue();
  if (ifCurrent && !ifCurrent()) {
    completion(false);
    return;
  }
  auto channel = channelFor(peer);
  if (!channel || !channel->ready || !channel->helloReceived) {
    completion(false);
    return;
  }
  message.epoch = channel->epoch;
  sendOnChannel(std::move(message), channel, std::move(completion));
}

void PeerTransport::sendOnChannel(WireMessage message, const std::shared_ptr<Channel>& channel, Completion completion) {
  auto complete = [&completion](bool sent) {
    if (completion) completion(sent);
  };
  if (channel->keyboardLayoutVersion != 1) message.keyboardLayoutID.reset();
  if (channel->pointerDeltaVersion != 1 && message.input) {
    message.input->pointerDeltaX.reset();
    message.input->pointerDeltaY.reset();
  }
  if (inputRoute_ && channel->inputVersion == 1 && isInputKind(message.kind)) {
    inputRoute_->send(channel->peerID, std::move(message), std::move(completion));
    return;
  }
  Bytes bytes;
  try {
    bytes = message.encodeJson();
    if (!datagrams()) bytes = FrameDecoder::encode(bytes, kJsonPayloadLimit);
  } catch (const Error<FrameError>&) {
    logger_.error("Local control message rejected before send kind={} framing={}", {pub(message.kind), pub("true")});
    complete(false);
    return;
  } catch (const json::EncodeError&) {
    logger_.error("Local control message rejected before send kind={} framing={}", {pub(message.kind), pub("false")});
    complete(false);
    return;
  }
  auto size = static_cast<std::int64_t>(bytes.size());
  std::int64_t bound = options_.kind == LaneKind::view ? kVideoSendBound : kSendBound;
  if (channel->inFlightBytes + size > bound) {
    logger_.error("Bounded send overload video={} pendingBytes={} payloadBytes={}",
                  {pub(carriesVideo(options_.kind) ? "true" : "false"), pub(channel->inFlightBytes), pub(size)});
    complete(false);
    close(channel, "send overload");
    return;
  }
  transmit(channel, std::move(bytes), std::move(completion), true);
}

void PeerTransport::transmit(const std::shared_ptr<Channel>& channel, Bytes bytes, Completion completion,
                             bool closeOnError) {
  auto size = static_cast<std::int64_t>(bytes.size());
  channel->inFlightBytes += size;
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  std::weak_ptr<Channel> weakChannel = channel;
  channel->connection->send(std::move(bytes), [weak, weakChannel, size, completion = std::move(completion),
                                               closeOnError](std::optional<NetworkError> error) {
    auto self = live(weak);
    auto channel = weakChannel.lock();
    if (!self || !channel) {
      // The lane or the channel is gone: the message was not known to be sent.
      if (completion) completion(false);
      return;
    }
    channel->inFlightBytes -= size;
    if (completion) completion(!error);
    if (error && closeOnError) self->close(channel, "send failed");
  });
}

// --- binary sends ---

void PeerTransport::sendBinary(Bytes record, const Uuid& peer, Completion completion) {
  sendBinary(std::move(record), peer, nullptr, std::move(completion));
}

void PeerTransport::sendBinary(Bytes record, const Uuid& peer, Condition ifCurrent, Completion completion) {
  auto complete = [completion](bool sent) {
    if (completion) completion(sent);
  };
  asyncOr(
      [record = std::move(record), peer, ifCurrent = std::move(ifCurrent), complete](PeerTransport& lane) mutable {
        if (ifCurrent && !ifCurrent()) return complete(false);
        lane.sendBinaryOnQueue(std::move(record), peer, std::move(complete));
      },
      [complete] { complete(false); });
}

void PeerTransport::sendBinaryOnQueue(Bytes record, const Uuid& peer, Completion completion) {
  assertOnQueue();
  const bool piece = options_.kind == LaneKind::messages && startsWithMagic(record, BinaryPastePiece::magic);
  if (options_.kind == LaneKind::messages && !piece) return completion(false);
  auto channel = channelFor(peer);
  if (!channel || !channel->ready || !channel->helloReceived) return completion(false);
  std::size_t limit = piece                         ? BinaryPastePiece::kMaximumBytes
                      : carriesInput(options_.kind) ? kInputRecordLimit
                      : datagrams()                 ? kVideoDatagramLimit
                                                    : static_cast<std::size_t>(kVideoFrameLimit);
  if (record.size() > limit) return completion(false);
  if (datagrams()) {
    if (channel->inFlightBytes + static_cast<std::int64_t>(record.size()) > kSendBound) return completion(false);
    return transmit(channel, std::move(record), std::move(completion), true);
  }
  bool input = startsWithMagic(record, BinaryInput::magic);
  Bytes header;
  try {
    header = FrameDecoder::encodeHeader(record.size(), kVideoFrameLimit);
  } catch (const Error<FrameError>&) {
    return completion(false);
  }
  // A paste piece shares the bound of the lane's messages.
  std::int64_t bound = piece ? kSendBound : input ? kVideoSendBound : kLargestFramedVideo;
  auto framedSize = static_cast<std::int64_t>(header.size() + record.size());
  if (channel->inFlightBytes + framedSize > bound) return completion(false);
  if (record.size() < kSeparateFrameHeaderFrom) {
    header.insert(header.end(), record.begin(), record.end());
    return transmit(channel, std::move(header), std::move(completion), true);
  }
  // A large record goes as it is, right behind its length prefix: the stream
  // keeps the order, and a failed prefix closes the channel, which fails the
  // record's completion too.
  transmit(channel, std::move(header), nullptr, true);
  transmit(channel, std::move(record), std::move(completion), true);
}

}  // namespace quandrel
