// A crafted peer for the whole-program file tests: a computer the program
// trusts (its identity seeded into the program's trusted-peer file) that
// speaks the file lane with the engine's own coordinator, lane and message
// types, offers copied files, and answers each pull with entries whose paths
// lead out of the folder pasted into.
//
// Usage: hostile_file_peer STATE-FOLDER PEER-ID PEER-CERTIFICATE HOST PORT OUTSIDE
//   STATE-FOLDER      holds this peer's identity (made there when missing)
//   PEER-ID, PEER-CERTIFICATE  the program's identity (UUID, Base64 DER)
//   HOST, PORT        where the program's file lane listens
//   OUTSIDE           a folder outside the paste's destination
//
// Pull n (from 1) is answered with attack n of `attacks`; each names an
// item below OUTSIDE or reaches it through a link it sent. It logs to
// stderr: "connected", "offered", "pull <n> <attack>", and "cancelled <n>
// <word>" when the program ends the pull with a failure word. Runs until
// SIGTERM or SIGINT.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/files/file_transfer_coordinator.h"
#include "engine/paste/paste_message.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/tls_network.h"
#include "runtime/base64.h"
#include "runtime/main_queue.h"
#include "runtime/sha256.h"

namespace quandrel {
namespace {

std::atomic<bool> stopping{false};

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

TransferEntry fileEntry(std::vector<std::string> path, const std::string& content) {
  TransferEntry entry;
  entry.id = Uuid::random();
  entry.path = std::move(path);
  entry.kind = TransferEntry::Kind::file;
  entry.size = content.size();
  entry.sha256 = sha256Hex(content);
  entry.permissions = 0644;
  return entry;
}

TransferEntry folderEntry(std::vector<std::string> path) {
  TransferEntry entry;
  entry.id = Uuid::random();
  entry.path = std::move(path);
  entry.kind = TransferEntry::Kind::directory;
  entry.permissions = 0755;
  return entry;
}

TransferEntry linkEntry(std::vector<std::string> path, std::string target) {
  TransferEntry entry;
  entry.id = Uuid::random();
  entry.path = std::move(path);
  entry.kind = TransferEntry::Kind::symbolicLink;
  entry.linkTarget = std::move(target);
  return entry;
}

// One answer to a pull: its entries in walk order; every file carries
// `kContent`.
struct Attack {
  std::string name;
  std::vector<TransferEntry> entries;
};

constexpr std::string_view kContent = "written by the crafted peer\n";

std::vector<Attack> attacks(const std::string& outside) {
  const std::string content(kContent);
  return {
      {"parent", {fileEntry({"..", "outside", "parent.txt"}, content)}},
      {"nested-parent", {folderEntry({"in"}), fileEntry({"in", "..", "..", "outside", "nested.txt"}, content)}},
      {"absolute", {fileEntry({outside + "/absolute.txt"}, content)}},
      {"through-link", {linkEntry({"l"}, outside), fileEntry({"l", "x"}, content)}},
  };
}

// The paste engine of the crafted peer: offers one name on every connection
// and answers pulls with the attacks in turn.
class HostilePasteEngine final : public OnDemandPasteEngine {
public:
  HostilePasteEngine(PeerTransport& lane, std::vector<Attack> attacks) : lane_(lane), attacks_(std::move(attacks)) {}

  void setReports(Reports) override {}
  void connected(const Uuid& peer, const Uuid&) override {
    isConnected = true;
    say("connected");
    lane_.send(PasteMessage::offer(Uuid::random(), {"Selection"}, std::nullopt).toWire(), peer,
               [](bool sent) { say(sent ? "offered" : "offer not sent"); });
  }
  void receive(const Uuid& peer, WireMessage message) override {
    const auto read = PasteMessage::read(std::move(message));
    if (!read || !read->transfer) return;
    if (std::holds_alternative<PasteMessage::Request>(read->payload)) return answer(peer, *read->transfer);
    if (const auto* cancel = std::get_if<PasteMessage::Cancel>(&read->payload)) {
      const std::lock_guard lock(mutex_);
      for (std::size_t n = 0; n < pulls_.size(); ++n) {
        if (pulls_[n] == *read->transfer) say("cancelled " + std::to_string(n + 1) + " " + cancel->failure.value_or("-"));
      }
    }
  }
  void disconnected(const Uuid&) override {
    isConnected = false;
    say("disconnected");
  }
  void forbidden(const Uuid&) override {}
  void allowSending(const Uuid&, bool) override {}
  void advertise(const std::vector<std::string>&, const Uuid&, const std::optional<ClipboardSourceRevision>&) override {}
  void paste(const Uuid&, const Uuid&, const std::string&) override {}
  void resolveConflict(const Uuid&, const Uuid&, FileConflictChoice) override {}
  void cancel(const Uuid&, const Uuid&) override {}

  std::atomic<bool> isConnected{false};

private:
  // Streams the next attack as a well-formed pull: entries, each file's one
  // piece and end, and the commit; only the paths are hostile.
  void answer(const Uuid& peer, const Uuid& transfer) {
    std::size_t n = 0;
    {
      const std::lock_guard lock(mutex_);
      pulls_.push_back(transfer);
      n = pulls_.size();
    }
    if (n > attacks_.size()) return say("pull " + std::to_string(n) + " unanswered");
    const Attack& attack = attacks_[n - 1];
    say("pull " + std::to_string(n) + " " + attack.name);
    for (const auto& entry : attack.entries) {
      lane_.send(PasteMessage::make(transfer, PasteMessage::Entry{entry, false}).toWire(), peer);
      if (entry.kind != TransferEntry::Kind::file) continue;
      const Bytes data(kContent.begin(), kContent.end());
      lane_.send(PasteMessage::make(transfer, PasteMessage::Chunk{entry.id, 0, data}).toWire(), peer);
      lane_.send(PasteMessage::make(transfer, PasteMessage::End{entry.id, *entry.sha256}).toWire(), peer);
    }
    lane_.send(PasteMessage::make(transfer, PasteMessage::Commit{}).toWire(), peer);
  }

  PeerTransport& lane_;
  const std::vector<Attack> attacks_;
  std::mutex mutex_;
  std::vector<Uuid> pulls_;
};

int run(int argc, char** argv) {
  if (argc != 7) {
    say("usage: hostile_file_peer STATE-FOLDER PEER-ID PEER-CERTIFICATE HOST PORT OUTSIDE");
    return 2;
  }
  const std::filesystem::path state = argv[1];
  const auto peerId = Uuid::fromString(argv[2]);
  const auto certificate = base64Decode(argv[3]);
  if (!peerId || !certificate) {
    say("the peer's identity is unreadable");
    return 2;
  }
  const TrustedPeer peer(*peerId, "program", *certificate, false);
  auto identity = std::make_shared<const DeviceIdentity>(state);

  testing::QuietPathObserver paths;
  net::TlsNetwork network;
  DrainableMainQueue main;
  const std::vector<Attack> planned = attacks(argv[6]);
  FileTransferCoordinator::Options options;
  options.root = state / "Transfers";
  options.listenPort = static_cast<std::uint16_t>(std::stoi(argv[5]));
  std::shared_ptr<HostilePasteEngine> engine;
  auto files = FileTransferCoordinator::make(
      identity, options,
      FileTransferCoordinator::Services{
          .lane = PeerTransport::Services{.network = network,
                                          .mainQueue = main,
                                          .makeQueue = SerialEngineQueue::factory(),
                                          .recorder = testing::quietRecorder(),
                                          .pathObserver = *paths},
          .makePasteEngine = [&planned, &engine](PeerTransport& lane, OnDemandPasteEngine::Permissions) {
            auto made = std::make_shared<HostilePasteEngine>(lane, planned);
            engine = made;
            return made;
          }});
  files->updateTrust({peer});
  files->start();
  // The lane connects only once started, which happens on its queue: until
  // the program's lane answers, the peer asks again now and then.
  for (int turn = 0; !stopping.load(); ++turn) {
    if (turn % 20 == 0 && !engine->isConnected) files->connect(peer, argv[4], options.listenPort);
    main.waitAndDrain(0.1);
  }
  files->stop();
  files.reset();
  main.drain();
  return 0;
}

}  // namespace
}  // namespace quandrel

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = [](int) { quandrel::stopping.store(true); };
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return quandrel::run(argc, argv);
}
