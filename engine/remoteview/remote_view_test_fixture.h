#pragma once

// Test support for RemoteViewCoordinator: one coordinator on the fake
// network and virtual time, facing a scripted peer that speaks the view
// lane over a bare connection, so a test writes exactly what the peer sends
// (any epoch, any record) and reads exactly what the coordinator sent.

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "core/frame_decoder.h"
#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/transport/peer_transport_test_fixture.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/binary_video.h"
#include "engine/wire/wire_command.h"

namespace quandrel::testing {

// A capture source that records what the coordinator asks of it.
class FakeCaptureSource final : public RemoteFrameSource {
public:
  void start(RemoteViewQuality quality, Gate gate, FrameHandler frames, StopHandler stopped) override {
    started.push_back(quality);
    shouldCapture = std::move(gate);
    onFrame = std::move(frames);
    onStopped = std::move(stopped);
  }
  void stop() override { ++stops; }
  void requestKeyFrame() override { ++keyFrames; }

  std::vector<RemoteViewQuality> started;
  Gate shouldCapture;
  FrameHandler onFrame;
  StopHandler onStopped;
  int stops = 0;
  int keyFrames = 0;
};

// Members are public so that case tables can drive the fixture from lambdas.
class RemoteViewTest : public LaneTest {
public:
  static constexpr std::uint16_t kPort = RemoteViewCoordinator::kDefaultPort;

  using LaneTest::advance;
  using LaneTest::pump;

  void SetUp() override {
    a_ = &addDevice(0, 1);
    raw_ = &addDevice(1, 2);
  }
  void TearDown() override {
    view_.reset();
    pump();
  }

  const Uuid& peer() const { return raw_->identity->id(); }

  static RemoteViewCoordinator::Options options(std::optional<double> sessionDuration = std::nullopt) {
    RemoteViewCoordinator::Options made;
    made.sessionDuration = sessionDuration;
    return made;
  }

  // A's coordinator; every callback appends one line to `events_`.
  void make(RemoteViewCoordinator::Options made = options()) {
    made.sourceFactory = [this](const RemoteViewSourceRequest& request) -> RemoteViewSource {
      sourceRequests_.push_back(request);
      if (!factoryMakesSources_) return nullptr;
      sources_.push_back(std::make_shared<FakeCaptureSource>());
      return sources_.back();
    };
    RemoteViewCoordinator::Services services{a_->services()};
    services.requestCaptureProfile = [this](const std::optional<RemoteCaptureProfile>& profile, const Uuid&) {
      events_.push_back(profile ? "profile:" + std::to_string(profile->framesPerSecond) : "profile:none");
    };
    services.dropParkedEncoders = [this] { events_.push_back("dropEncoders"); };
    services.latencyTracing = [this] { return latencyTracing_; };
    services.measure = [this](std::string_view stage, double milliseconds) {
      measured_.emplace_back(std::string(stage), milliseconds);
    };
    view_ = RemoteViewCoordinator::make(a_->identity, std::move(made), services);
    wireCallbacks();
  }

  void wireCallbacks() {
    auto& v = *view_;
    v.onStatus = [this](const RemoteViewReport& report) { events_.push_back(status(report)); };
    v.onConnected = [this](const Uuid&) { events_.push_back("connected"); };
    v.onDisconnected = [this](const Uuid&) { events_.push_back("disconnected"); };
    v.onApplicationConnected = [this](const Uuid&, const Uuid& epoch) {
      events_.push_back("appConnected");
      laneEpochSeen_ = epoch;
    };
    v.onApplicationDisconnected = [this](const Uuid&) { events_.push_back("appDisconnected"); };
    v.onViewEnded = [this](const Uuid&) { events_.push_back("viewEnded"); };
    v.onScreenSharingChanged = [this](const std::set<Uuid>& peers) {
      events_.push_back("sharing:" + std::to_string(peers.size()));
    };
    v.onFrame = [this](const Uuid&, const RemoteViewFrame& frame, const Bytes&) {
      events_.push_back("frame:" + std::to_string(frame.sequence));
    };
    v.onStatistics = [this](const Uuid&, const RemoteViewStatistics& statistics) { statistics_.push_back(statistics); };
    v.onCursorMode = [this](const Uuid&, const Uuid&, bool client) {
      events_.push_back(std::string("cursorMode:") + (client ? "client" : "video"));
    };
    v.onCursor = [this](const Uuid&, const Uuid&, const RemoteCursorAppearance&) { events_.push_back("cursor"); };
    v.onApplicationMessage = [this](const Uuid&, const WireMessage& message) {
      if (traceApplicationMessages_) events_.push_back("appMessage:" + message.kind);
      return applicationTakesMessages_;
    };
    v.onApplicationFrame = [this](const Uuid&, const RemoteViewFrame&, const Bytes&) {
      events_.push_back("appFrame");
      return applicationTakesFrames_;
    };
    v.onApplicationInput = [this](const Uuid&, const WireMessage& message) {
      events_.push_back("appInput:" + message.kind);
    };
  }

  // Starts A trusting the peer and opens the peer's view channel to it.
  void open() {
    if (!view_) make();
    view_->updateTrust({trusted(*raw_->identity)});
    view_->start();
    pump();
    connectPeer();
  }
  void connectPeer() {
    epoch_ = Uuid::random();
    consumed_ = 0;
    decoder_ = FrameDecoder(PeerTransport::kVideoFrameLimit);
    stream_ = dialRaw(*raw_, net::Endpoint{address(1), kPort});
    ASSERT_EQ(stream_->state().phase, ConnectionState::Phase::ready);
    write(WireMessage("hello", epoch_));
    sent();  // the coordinator's hello
    events_.clear();
  }
  void closePeer() {
    stream_->cancel();
    pump();
  }

  // The peer sends `message`, stamped with its channel's epoch unless the
  // test stamped another.
  void write(WireMessage message) {
    if (!message.epoch) message.epoch = epoch_;
    writeBytes(FrameDecoder::encode(message.encodeJson(), PeerTransport::kJsonPayloadLimit));
  }
  void writeRecord(const Bytes& record) {
    writeBytes(FrameDecoder::encode(record, PeerTransport::kLargestFramedVideo));
  }
  void writeBytes(Bytes bytes) {
    stream_->send(std::move(bytes), [](std::optional<NetworkError>) {});
    pump();
  }
  static WireMessage viewMessage(WireCommand kind, const Uuid& session) {
    WireMessage message(kind);
    message.lease = session;
    return message;
  }
  static RemoteViewFrame videoFrame(const Uuid& session, std::uint64_t sequence, std::int64_t bytes = 100,
                                    RemoteViewCodec codec = RemoteViewCodec::h264, bool keyFrame = true) {
    return RemoteViewFrame::make(Uuid::random(), session, sequence, 64, 48, bytes, codec, keyFrame);
  }
  static Bytes frameData(const RemoteViewFrame& frame) {
    return Bytes(static_cast<std::size_t>(frame.byteCount), static_cast<std::uint8_t>(frame.sequence));
  }
  Bytes frameRecord(const Uuid& session, std::uint64_t sequence, std::int64_t bytes = 100,
                    RemoteViewCodec codec = RemoteViewCodec::h264, bool keyFrame = true) const {
    const auto frame = videoFrame(session, sequence, bytes, codec, keyFrame);
    return BinaryVideo::encode(frame, frameData(frame));
  }

  // The peer's raw channel to A's video lane, past its hello.
  void openDatagrams() {
    datagram_ = dialRaw(*raw_, net::Endpoint{address(1), kPort + 1}, net::Transport::datagram);
    ASSERT_EQ(datagram_->state().phase, ConnectionState::Phase::ready);
    datagram_->send(WireMessage("hello", Uuid::random()).encodeJson(), [](std::optional<NetworkError>) {});
    pump();
  }
  void writeDatagram(Bytes datagram) {
    datagram_->send(std::move(datagram), [](std::optional<NetworkError>) {});
    pump();
  }

  // The JSON messages the coordinator sent the peer since the last call.
  std::vector<WireMessage> sent() {
    std::vector<WireMessage> fresh;
    auto end = stream_ ? stream_->peer() : nullptr;
    if (!end) return fresh;
    for (; consumed_ < end->sent().size(); ++consumed_) {
      for (const auto& payload : decoder_.append(end->sent()[consumed_])) {
        if (payload.size() >= 4 && std::equal(BinaryVideo::magic.begin(), BinaryVideo::magic.end(), payload.begin())) {
          records_.push_back(BinaryVideo::decode(payload));
        } else {
          fresh.push_back(WireMessage::decodeJson(payload));
        }
      }
    }
    return fresh;
  }
  static std::vector<std::string> kinds(const std::vector<WireMessage>& messages) {
    std::vector<std::string> result;
    for (const auto& message : messages) result.push_back(message.kind);
    return result;
  }
  // How a status report is recorded among the events.
  static std::string status(const RemoteViewReport& report) {
    if (const auto* plain = std::get_if<RemoteViewStatus>(&report)) return "status:" + std::string(name(*plain));
    if (const auto* connected = std::get_if<RemoteViewConnected>(&report)) {
      return connected->stopsAfterSeconds
                 ? "status:connected, stops after " + std::to_string(*connected->stopsAfterSeconds)
                 : std::string("status:connected");
    }
    const auto& capture = std::get<CaptureEnd>(report);
    return "status:capture " + std::string(name(capture.reason)) + " " + capture.detail;
  }
  // The sessions named by `messages`, which must all be "viewEnd".
  static std::set<Uuid> ends(const std::vector<WireMessage>& messages) {
    std::set<Uuid> sessions;
    for (const auto& message : messages) {
      EXPECT_EQ(message.kind, "viewEnd");
      if (message.lease) sessions.insert(*message.lease);
    }
    return sessions;
  }
  std::vector<std::string> takeEvents() { return std::exchange(events_, {}); }

  // A requests the peer's screen; returns the session it asked for.
  Uuid request() {
    sent();
    view_->requestView(peer(), RemoteViewQuality::balanced, false, 60);
    pump();
    const auto messages = sent();
    EXPECT_EQ(kinds(messages), std::vector<std::string>{"viewRequest"});
    return messages.empty() ? Uuid() : *messages.back().lease;
  }
  // ... and the peer accepts it.
  Uuid view(bool clientCursor = true) {
    const Uuid session = request();
    auto accepted = viewMessage(WireCommand::viewAccepted, session);
    accepted.clientCursor = clientCursor;
    write(accepted);
    return session;
  }
  // The peer asks for A's screen, which A allows; `change` adjusts the
  // request.
  Uuid share(std::optional<std::int64_t> videoVersion = 2, const std::function<void(WireMessage&)>& change = {}) {
    view_->allowSharing(peer(), true);
    const Uuid session = Uuid::random();
    auto request = viewMessage(WireCommand::viewRequest, session);
    request.videoVersion = videoVersion;
    request.videoKeyFrameAcknowledgement = true;
    request.clientCursor = true;
    if (change) change(request);
    write(request);
    return session;
  }

  // The view codes recorded since the last call.
  std::vector<DiagnosticCode> codes() {
    std::vector<DiagnosticCode> view;
    for (const auto code : a_->codes()) {
      if (json::enumToString(code).starts_with("view")) view.push_back(code);
    }
    return view;
  }
  std::vector<std::uint16_t> endedLanes() {
    std::vector<std::uint16_t> lanes;
    for (const auto& entry : a_->recorder.drain()) {
      if (entry.event.code == DiagnosticCode::viewEnded) lanes.push_back(entry.event.lane);
    }
    return lanes;
  }

  Device* a_ = nullptr;
  Device* raw_ = nullptr;
  std::shared_ptr<RemoteViewCoordinator> view_;
  std::shared_ptr<net::FakeConnection> stream_;
  std::shared_ptr<net::FakeConnection> datagram_;
  Uuid epoch_;
  std::optional<Uuid> laneEpochSeen_;
  std::vector<std::string> events_;
  std::vector<RemoteViewStatistics> statistics_;
  std::vector<std::shared_ptr<FakeCaptureSource>> sources_;
  std::vector<RemoteViewSourceRequest> sourceRequests_;
  bool factoryMakesSources_ = true;
  bool applicationTakesMessages_ = false;
  bool traceApplicationMessages_ = false;
  bool applicationTakesFrames_ = false;
  bool latencyTracing_ = false;
  // Samples of measured stages, in order: stage and milliseconds.
  std::vector<std::pair<std::string, double>> measured_;
  // "QDV2" records the coordinator sent the peer, as read by `sent`.
  std::vector<BinaryVideo::Decoded> records_;
  std::size_t consumed_ = 0;
  FrameDecoder decoder_{PeerTransport::kVideoFrameLimit};
};

}  // namespace quandrel::testing
