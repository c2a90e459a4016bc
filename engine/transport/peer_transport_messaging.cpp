// Hello and messaging: the ready check, the hello exchange, the receive loop,
// payload dispatch and the bounded JSON and binary sends.

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_channel.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/binary_input_error.h"
#include "engine/wire/binary_video.h"
#include "engine/wire/video_datagram.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

constexpr std::string_view kHelloKind = "hello";

bool startsWithMagic(const Bytes& payload, const std::array<std::uint8_t, 4>& magic) {
  return startsWith(payload, magic);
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
  if (options_.binaryInput && !options_.datagrams) {
    hello.inputVersion = 1;
    hello.keyboardLayoutVersion = 1;
    hello.pointerDeltaVersion = 1;
  }
  return hello;
}

void PeerTransport::ready(const std::shared_ptr<Channel>& channel) {
  if (channel->ready) return;
  auto version = channel->connection->negotiatedProtocolVersion();
  std::uint16_t expected = options_.datagrams ? net::kDtls12Version : net::kTls13Version;
  if (!version || *version != expected) {
    close(channel);
    return;
  }
  channel->ready = true;
  sendOnChannel(makeHello(*channel, true), channel, nullptr);
  receive(channel);
  if (options_.datagrams) retryHello(channel, kHelloResends);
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
  record(DiagnosticCode::transportReady, channel->peerID);
  channel->inputVersion = hello.inputVersion;
  channel->keyboardLayoutVersion = hello.keyboardLayoutVersion;
  channel->pointerDeltaVersion = hello.pointerDeltaVersion;
  const Uuid peer = channel->peerID;
  const Uuid epoch = *hello.epoch;
  bool keyboard = hello.keyboardLayoutVersion == 1;
  std::optional<WorkspaceInstalledVersion> installed;
  if (hello.installedBuild)
    installed = WorkspaceInstalledVersion::make(hello.installedVersion.optional(), *hello.installedBuild);
  postMain([capability = onKeyboardLayoutCapability, readyCallback = onReady, versionCallback = onInstalledVersion,
            peer, epoch, keyboard, installed] {
    if (capability) capability(peer, keyboard);
    if (readyCallback) readyCallback(peer, epoch);
    if (installed && versionCallback) versionCallback(peer, epoch, *installed);
  });
}

// --- receiving ---

void PeerTransport::receive(const std::shared_ptr<Channel>& channel) {
  std::weak_ptr<PeerTransport> weak = weak_from_this();
  std::weak_ptr<Channel> weakChannel = channel;
  channel->connection->receive(
      options_.datagrams ? 0 : kStreamReadBytes,
      [weak, weakChannel](Bytes content, bool isComplete, std::optional<NetworkError> error) {
        auto self = live(weak);
        auto channel = weakChannel.lock();
        if (!self || !channel || !self->isCurrent(channel)) return;
        self->received(channel, std::move(content), isComplete, std::move(error));
      });
}

void PeerTransport::received(const std::shared_ptr<Channel>& channel, Bytes content, bool isComplete,
                             std::optional<NetworkError> error) {
  if (options_.datagrams) {
    if (!content.empty()) {
      try {
        consume(content, channel);
      } catch (...) {
        close(channel);
        return;
      }
      if (!isCurrent(channel)) return;
    }
    if (error) {
      close(channel);
    } else {
      receive(channel);
    }
    return;
  }
  if (!content.empty()) {
    channel->lastReceiveAt = now();
    try {
      for (const auto& payload : channel->decoder.append(content)) {
        consume(payload, channel);
        if (!isCurrent(channel)) return;
      }
    } catch (...) {
      record(DiagnosticCode::receiveMalformed, channel->peerID);
      close(channel);
      return;
    }
  }
  if (!isComplete && !error) {
    receive(channel);
  } else {
    record(DiagnosticCode::receiveEnded, channel->peerID);
    close(channel);
  }
}

void PeerTransport::consume(const Bytes& payload, const std::shared_ptr<Channel>& channel) {
  if (options_.binaryInput && channel->helloReceived && startsWithMagic(payload, BinaryInput::magic)) {
    if (options_.datagrams) {
      if (onBinary) onBinary(channel->peerID, payload);
      return;
    }
    if (channel->inputVersion != 1) fail(BinaryInputError::malformed);
    consumeInput(payload, channel, false);
    return;
  }
  if (options_.binaryVideo && channel->helloReceived) {
    if (startsWithMagic(payload, BinaryInput::magic)) {
      auto envelope = BinaryInput::decode(payload);
      if (envelope.epoch != channel->remoteEpoch) fail(BinaryInputError::malformed);
      if (onBinary) onBinary(channel->peerID, payload);
      return;
    }
    if (startsWithMagic(payload, BinaryVideo::magic) ||
        (options_.datagrams && startsWithMagic(payload, VideoDatagram::magic))) {
      if (onBinary) onBinary(channel->peerID, payload);
      return;
    }
  }
  if (static_cast<std::int64_t>(payload.size()) > kJsonPayloadLimit) fail(FrameError::oversized);
  WireMessage message = WireMessage::decodeJson(payload);
  if (message.version != WireMessage::kVersion) fail(FrameError::empty);
  if (!channel->helloReceived) {
    if (message.kind != kHelloKind || !message.epoch) fail(FrameError::empty);
    helloReceived(channel, message);
    return;
  }
  if (message.kind == kHelloKind) {
    if (!options_.datagrams) fail(FrameError::empty);
    // The peer only repeats its hello while ours has not reached it: a lost
    // datagram would otherwise leave its side without a hello until the 8 s
    // limit closes the channel. Its repeats are bounded, so are the answers.
    if (message.epoch && message.epoch == channel->remoteEpoch) sendOnChannel(makeHello(*channel, true), channel, nullptr);
    return;
  }
  if (onRealtimeMessage && onRealtimeMessage(channel->peerID, message)) return;
  postMain([callback = onMessage, peer = channel->peerID, message = std::move(message)] {
    if (callback) callback(peer, message);
  });
}

// --- JSON sends ---

void PeerTransport::send(WireMessage message, const Uuid& peer, Completion completion) {
  send(std::move(message), peer, nullptr, std::move(completion));
}

void PeerTransport::send(WireMessage message, const Uuid& peer, Condition ifCurrent, Completion completion) {
  auto complete = [completion](bool sent) {
    if (completion) completion(sent);
  };
  if (released_.load(std::memory_order_acquire)) return complete(false);
  queue().async([weak = weak_from_this(), message = std::move(message), peer, ifCurrent = std::move(ifCurrent),
                 complete = std::move(complete)]() mutable {
    auto self = live(weak);
    if (!self) {
      complete(false);
      return;
    }
    self->sendOnQueue(std::move(message), peer, ifCurrent, std::move(complete));
  });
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
  if (options_.binaryInput && !options_.datagrams && channel->inputVersion == 1 && isInputKind(message.kind)) {
    enqueueInput(channel, std::move(message), std::move(completion));
    return;
  }
  Bytes bytes;
  try {
    bytes = message.encodeJson();
    if (!options_.datagrams) bytes = FrameDecoder::encode(bytes, kJsonPayloadLimit);
  } catch (const Error<FrameError>&) {
    logger_.error("Local control message rejected before send kind={} framing={}", {pub(message.kind), pub("true")});
    complete(false);
    return;
  } catch (...) {
    logger_.error("Local control message rejected before send kind={} framing={}", {pub(message.kind), pub("false")});
    complete(false);
    return;
  }
  auto size = static_cast<std::int64_t>(bytes.size());
  bool viewLane = options_.binaryVideo && !options_.datagrams;
  std::int64_t bound = viewLane ? kVideoSendBound : kSendBound;
  if (channel->inFlightBytes + size > bound) {
    logger_.error("Bounded send overload video={} pendingBytes={} payloadBytes={}",
                  {pub(options_.binaryVideo ? "true" : "false"), pub(channel->inFlightBytes), pub(size)});
    complete(false);
    close(channel);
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
    if (error && closeOnError) self->close(channel);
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
  if (released_.load(std::memory_order_acquire)) return complete(false);
  queue().async([weak = weak_from_this(), record = std::move(record), peer, ifCurrent = std::move(ifCurrent),
                 complete = std::move(complete)]() mutable {
    auto self = live(weak);
    if (!self || (ifCurrent && !ifCurrent())) {
      complete(false);
      return;
    }
    self->sendBinaryOnQueue(std::move(record), peer, std::move(complete));
  });
}

void PeerTransport::sendBinaryOnQueue(Bytes record, const Uuid& peer, Completion completion) {
  assertOnQueue();
  if (!options_.binaryVideo && !options_.binaryInput) return completion(false);
  auto channel = channelFor(peer);
  if (!channel || !channel->ready || !channel->helloReceived) return completion(false);
  std::size_t limit = options_.binaryInput ? kInputRecordLimit
                      : options_.datagrams ? kVideoDatagramLimit
                                           : static_cast<std::size_t>(kVideoFrameLimit);
  if (record.size() > limit) return completion(false);
  if (options_.datagrams) {
    if (channel->inFlightBytes + static_cast<std::int64_t>(record.size()) > kSendBound) return completion(false);
    return transmit(channel, std::move(record), std::move(completion), true);
  }
  bool input = startsWithMagic(record, BinaryInput::magic);
  Bytes header;
  try {
    header = FrameDecoder::encodeHeader(record.size(), kVideoFrameLimit);
  } catch (...) {
    return completion(false);
  }
  std::int64_t bound = input ? kVideoSendBound : kLargestFramedVideo;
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
