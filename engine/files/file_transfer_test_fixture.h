#pragma once

// Test support for FileTransferCoordinator: machines on a fake network, each
// with a coordinator over a recording paste engine and its own temporary
// folders, and a bare connection that plays a peer writing whatever a test
// sends (any epoch, any field) and reading what the coordinator answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"
#include "engine/files/demand_paste_engine.h"
#include "engine/files/file_transfer_coordinator.h"
#include "engine/transport/peer_transport_test_fixture.h"
#include "engine/wire/wire_command.h"

namespace quandrel::testing {

// The status a transfer that ended early shows.
inline constexpr FileTransferText kStopped = FileTransferText::stoppedSafely;

// Records what the coordinator hands the paste engine; plays its reports.
class RecordingPasteEngine final : public OnDemandPasteEngine {
public:
  explicit RecordingPasteEngine(Permissions permissions) : permissions(std::move(permissions)) {}

  void setReports(Reports given) override { reports = std::move(given); }
  void receive(const Uuid& peer, WireMessage message) override { received.emplace_back(peer, std::move(message)); }
  void connected(const Uuid& peer, const Uuid& epoch) override {
    // The epoch is recorded by the time the engine hears of the peer.
    connections.emplace_back(peer, epoch);
    allowedAtConnection.push_back(permissions.canSend(peer));
  }
  void disconnected(const Uuid& peer) override { calls.push_back("disconnected"); peers.push_back(peer); }
  void forbidden(const Uuid& peer) override { calls.push_back("forbidden"); peers.push_back(peer); }
  void allowSending(const Uuid& peer, bool) override { calls.push_back("allowSending"); peers.push_back(peer); }
  void advertise(const std::vector<std::string>&, const Uuid& peer, const std::optional<ClipboardSourceRevision>&,
                 bool) override {
    calls.push_back("advertise"); peers.push_back(peer);
  }
  void paste(const Uuid& peer, const Uuid&, const std::string&) override { calls.push_back("paste"); peers.push_back(peer); }
  void resolveConflict(const Uuid&, const Uuid& peer, FileConflictChoice) override {
    calls.push_back("resolveConflict"); peers.push_back(peer);
  }
  void cancel(const Uuid& transfer, const Uuid& peer) override {
    calls.push_back("cancel"); peers.push_back(peer);
    cancelled.push_back(transfer);
  }

  Permissions permissions;
  Reports reports;
  std::vector<std::pair<Uuid, WireMessage>> received;
  std::vector<std::pair<Uuid, Uuid>> connections;
  std::vector<bool> allowedAtConnection;
  std::vector<std::string> calls;
  std::vector<Uuid> peers;
  std::vector<Uuid> cancelled;
};

// One machine's file coordinator, its folders and what its callbacks reported.
struct FileSide {
  // With `realEngine`, the program's paste engine instead of the recorder.
  FileSide(Device& on, bool pasteOnly, bool realEngine = false) : device(on) {
    FileTransferCoordinator::Options options;
    options.root = folders.path("state/Transfers");
    options.pasteOnly = pasteOnly;
    options.publish = [this](const std::vector<std::filesystem::path>& items) {
      published.push_back(items);
      return publishAnswer;
    };
    OnDemandPasteEngine::Factory recording = [this](PeerTransport&, auto permissions, const auto&) {
      auto made = std::make_shared<RecordingPasteEngine>(permissions);
      engine = made.get();
      return made;
    };
    FileTransferCoordinator::Services services{
        device.services(),
        realEngine ? demandPasteEngineFactory(device.services().makeQueue, device.mainQueue, device.recorder)
                   : recording};
    files = FileTransferCoordinator::make(device.identity, options, services);
    files->onStatus = [this](const UserText<FileTransferText>& status) { statuses.push_back(status); };
    files->onProgress = [this](const FileTransferProgress& event) { progress.push_back(event); };
    files->onReady = [this](const Uuid& peer, const auto& items) { ready.emplace_back(peer, items); };
    files->onConnected = [this](const Uuid& peer) { connected.push_back(peer); };
    files->onDisconnected = [this](const Uuid& peer) { disconnected.push_back(peer); };
    files->onSelection = [this](const Uuid&, const std::optional<Uuid>& offer, const std::vector<std::string>& names) {
      selections.emplace_back(offer, names);
    };
    files->onPasted = [this](const Uuid&, const std::vector<std::string>& items) { pasted.push_back(items); };
  }

  const Uuid& id() const { return device.identity->id(); }
  std::filesystem::path root() const { return folders.path("state/Transfers"); }

  // The messages of the progress events of `phase`.
  std::vector<FileTransferText> progressTexts(FileTransferProgress::Phase phase) const {
    std::vector<FileTransferText> texts;
    for (const auto& event : progress) {
      if (event.phase == phase) texts.push_back(event.message);
    }
    return texts;
  }

  Device& device;
  TempTree folders;
  bool publishAnswer = true;
  RecordingPasteEngine* engine = nullptr;
  std::shared_ptr<FileTransferCoordinator> files;
  std::vector<std::vector<std::filesystem::path>> published;
  std::vector<UserText<FileTransferText>> statuses;
  std::vector<FileTransferProgress> progress;
  std::vector<std::pair<Uuid, std::vector<std::filesystem::path>>> ready;
  std::vector<Uuid> connected;
  std::vector<Uuid> disconnected;
  std::vector<std::pair<std::optional<Uuid>, std::vector<std::string>>> selections;
  std::vector<std::vector<std::string>> pasted;
};

class FileTransferTest : public LaneTest {
protected:
  static constexpr std::uint16_t kPort = FileTransferCoordinator::kDefaultPort;

  void TearDown() override {
    // Engines go before the devices they run on.
    if (a_) a_->files.reset();
    if (b_) b_->files.reset();
    pump();
  }

  // A (10.0.0.1) and B (10.0.0.2), trusting each other, and a bare peer R
  // (10.0.0.3) trusted by A; nothing started.
  void makeSides(bool pasteOnly, bool realEngine = false) {
    a_ = std::make_unique<FileSide>(addDevice(0, 1), pasteOnly, realEngine);
    b_ = std::make_unique<FileSide>(addDevice(1, 2), pasteOnly, realEngine);
    raw_ = &addDevice(2, 3);
    a_->files->updateTrust({trusted(*b_->device.identity), trusted(*raw_->identity)});
    b_->files->updateTrust({trusted(*a_->device.identity)});
  }

  // Starts both and connects B to A; each allows the other.
  void connectPair() {
    a_->files->start();
    b_->files->start();
    pump();
    b_->files->connect(trusted(*a_->device.identity), "10.0.0.1", kPort);
    pump();
    a_->files->allow(b_->id(), true);
    b_->files->allow(a_->id(), true);
    pump();
  }

  // Starts A, connects R to it with hello epoch `epoch`, allows R.
  void connectRaw(bool allow = true) {
    a_->files->start();
    pump();
    raw = dialRaw(*raw_, net::Endpoint{address(1), kPort});
    rawEpoch = Uuid::random();
    write(WireMessage("hello", rawEpoch));
    if (allow) a_->files->allow(raw_->identity->id(), true);
    pump();
  }

  // Writes `message` from R as it is (no epoch stamped).
  void write(const WireMessage& message) {
    raw->send(frame(message), [](std::optional<NetworkError>) {});
    pump();
  }
  // A message of R's connection: `kind`, `transfer` and R's epoch.
  WireMessage fromRaw(WireCommand kind, std::optional<Uuid> transfer = std::nullopt) const {
    WireMessage message(kind, rawEpoch);
    message.transfer = transfer;
    return message;
  }

  // What A sent to R, of `kind`.
  std::vector<WireMessage> sentToRaw(WireCommand kind) const {
    std::vector<WireMessage> found;
    for (auto& message : sentMessages(*raw->peer())) {
      if (message.command() == kind) found.push_back(std::move(message));
    }
    return found;
  }

  FileTransferCoordinator::Inspection inspect(FileSide& side) {
    FileTransferCoordinator::Inspection seen;
    side.files->inspect([&](const auto& inspection) { seen = inspection; });
    pump();
    return seen;
  }

  std::unique_ptr<FileSide> a_;
  std::unique_ptr<FileSide> b_;
  Device* raw_ = nullptr;
  std::shared_ptr<net::FakeConnection> raw;
  Uuid rawEpoch;
};

}  // namespace quandrel::testing
