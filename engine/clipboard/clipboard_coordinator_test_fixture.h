#pragma once

// Test support for ClipboardTransferCoordinator: devices on a fake network,
// each with a fake pasteboard and a coordinator, and a bare clipboard lane
// that plays a peer sending whatever a test writes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "engine/transport/device_certificate.h"
#include "engine/transport/peer_transport_test_fixture.h"
#include "engine/wire/wire_command.h"
#include "platform/fake/fake_image_codec.h"
#include "platform/fake/fake_pasteboard.h"

namespace quandrel::testing {

using Kinds = ClipboardTransferCoordinator::Kinds;

inline const Kinds kText{ClipboardKind::text};
namespace pt = platform::pasteboard_type;

// One machine's clipboard engine and what its callbacks reported.
struct ClipboardSide {
  explicit ClipboardSide(Device& on, ClipboardTransferCoordinator::Options options = {}) : device(on) {
    observer = PasteboardObserver::make(device.services().makeQueue, device.mainQueue);
    clip = ClipboardTransferCoordinator::make(device.identity, options,
                                              {device.services(), access, *observer, codec});
    clip->onStatus = [this](ClipboardStatus status) { statuses.push_back(status); };
    clip->onConnected = [this](const Uuid& peer) { connected.push_back(peer); };
    clip->onDisconnected = [this](const Uuid& peer) { disconnected.push_back(peer); };
    clip->onPublished = [this](const Uuid& peer, const Kinds& kinds) { published.emplace_back(peer, kinds); };
  }

  const Uuid& id() const { return device.identity->id(); }
  std::string plainText() const {
    const auto data = board.firstData(pt::kPlainText);
    return data ? std::string(data->begin(), data->end()) : std::string();
  }

  Device& device;
  platform::FakePasteboard board{1};
  PasteboardAccess access{board};
  std::shared_ptr<PasteboardObserver> observer;
  std::shared_ptr<platform::FakeImageCodec> codec = std::make_shared<platform::FakeImageCodec>();
  std::shared_ptr<ClipboardTransferCoordinator> clip;
  std::vector<ClipboardStatus> statuses;
  std::vector<Uuid> connected;
  std::vector<Uuid> disconnected;
  std::vector<std::pair<Uuid, Kinds>> published;
};

class ClipboardTest : public LaneTest {
protected:
  static constexpr std::uint16_t kPort = ClipboardTransferCoordinator::kDefaultPort;

  void TearDown() override {
    // Engines go before the devices they run on.
    a_.reset();
    b_.reset();
    rawLane_.reset();
    pump();
  }

  static PeerTransport::Options rawOptions() {
    PeerTransport::Options options;
    options.listenPort = kPort;
    options.serviceType = std::string(ClipboardTransferCoordinator::kServiceType);
    options.priority = QueuePriority::utility;
    return options;
  }

  // A (10.0.0.1) and B (10.0.0.2) with coordinators that trust each other and
  // a bare peer lane R (10.0.0.3) trusted by A; nothing connected yet.
  void makeSides(ClipboardTransferCoordinator::Options options = {}) {
    a_ = std::make_unique<ClipboardSide>(addDevice(0, 1), options);
    b_ = std::make_unique<ClipboardSide>(addDevice(1, 2), options);
    raw_ = &addDevice(2, 3);
    rawLane_ = raw_->makeLane(rawOptions());
    a_->clip->updateTrust({trusted(*b_->device.identity),
                           trusted(*raw_->identity)});
  }

  void connectB() {
    b_->clip->updateTrust({trusted(*a_->device.identity)});
    a_->clip->start();
    b_->clip->start();
    pump();
    b_->clip->connect(trusted(*a_->device.identity), "10.0.0.1", kPort);
    pump();
  }

  // Starts A and connects R to it.
  void connectRaw() {
    a_->clip->start();
    rawLane_->updateTrust({trusted(*a_->device.identity)});
    rawLane_->start();
    pump();
    rawLane_->connect(trusted(*a_->device.identity), net::Endpoint{address(1), kPort});
    pump();
  }

  ClipboardTransferCoordinator::Inspection inspect(ClipboardSide& side) {
    ClipboardTransferCoordinator::Inspection seen;
    side.clip->inspect([&](const auto& inspection) { seen = inspection; });
    pump();
    return seen;
  }

  // What R received of the clipboard kinds, in order.
  std::vector<WireMessage> rawReceived(std::string_view kind) const {
    std::vector<WireMessage> found;
    for (const auto& [peer, message] : raw_->events.messages) {
      if (message.kind == kind) found.push_back(message);
    }
    return found;
  }

  void rawSend(WireMessage message) {
    rawLane_->send(std::move(message), a_->id());
    pump();
  }

  static WireMessage message(WireCommand kind, const Uuid& transfer) {
    WireMessage m(kind);
    m.transfer = transfer;
    return m;
  }

  // An offer from R of one plain-text representation holding `text`.
  struct Offer {
    ClipboardTransferManifest manifest;
    Uuid representation;
    Bytes bytes;
  };
  Offer rawOffer(std::string_view text, std::set<ClipboardKind> kinds = {ClipboardKind::text},
                 std::optional<Uuid> origin = std::nullopt, std::optional<Uuid> destination = std::nullopt,
                 std::string_view type = pt::kPlainText) {
    Bytes bytes(text.begin(), text.end());
    const Uuid representation = Uuid::random();
    ClipboardTransferManifest manifest(
        Uuid::random(), origin.value_or(raw_->identity->id()), std::move(kinds), {destination.value_or(a_->id())},
        {{representation, 0, std::string(type), static_cast<std::int64_t>(bytes.size()), sha256Digest(bytes)}},
        ClipboardSourceRevision{Uuid::random(), 3});
    return Offer{std::move(manifest), representation, std::move(bytes)};
  }
  void sendOffer(const Offer& offer) {
    auto m = message(WireCommand::clipboardOffer, offer.manifest.id());
    m.clipboardManifest = offer.manifest;
    rawSend(std::move(m));
  }
  void sendChunk(const Offer& offer, std::uint64_t offset, Bytes data) {
    auto m = message(WireCommand::clipboardChunk, offer.manifest.id());
    m.clipboardRepresentation = offer.representation;
    m.offset = offset;
    m.data = std::move(data);
    rawSend(std::move(m));
  }

  std::unique_ptr<ClipboardSide> a_;
  std::unique_ptr<ClipboardSide> b_;
  Device* raw_ = nullptr;
  std::shared_ptr<PeerTransport> rawLane_;
};

}  // namespace quandrel::testing
