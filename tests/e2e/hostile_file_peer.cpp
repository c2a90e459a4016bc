// A crafted peer for the whole-program file tests: a computer the program
// trusts (its identity seeded into the program's trusted-peer file) that
// speaks the file lane with the engine's own coordinator, lane and message
// types, offers copied files, and answers each pull with entries whose paths
// lead out of the folder pasted into.
//
// Usage: hostile_file_peer STATE-FOLDER PEER-ID PEER-CERTIFICATE HOST PORT OUTSIDE ATTACK...
//   STATE-FOLDER      holds this peer's identity (made there when missing)
//   PEER-ID, PEER-CERTIFICATE  the program's identity (UUID, Base64 DER)
//   HOST, PORT        where the program's file lane listens
//   OUTSIDE           the folder "outside" beside the one pasted into
//   ATTACK...         how pull 1, 2, ... is answered (see `attack`)
//
// It logs to stderr: "connected", "offered", "pull <n> <attack>", and
// "cancelled <n> <word>" or "completed <n>" as the program ends pull n.
// Runs until SIGTERM or SIGINT.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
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

// The attacks by name; each file carries `kContent`. "replace-link" comes
// after "through-link" has left the link "l" in the folder: it sends a
// folder "l" and a file in it, which the person lets overwrite what is there.
std::optional<Attack> attack(const std::string& name, const std::string& outside) {
  const std::string content(kContent);
  if (name == "parent") return Attack{name, {fileEntry({"..", "outside", "parent.txt"}, content)}};
  if (name == "nested-parent")
    return Attack{name, {folderEntry({"in"}), fileEntry({"in", "..", "..", "outside", "nested.txt"}, content)}};
  if (name == "absolute") return Attack{name, {fileEntry({outside + "/absolute.txt"}, content)}};
  if (name == "through-link") return Attack{name, {linkEntry({"l"}, outside), fileEntry({"l", "x"}, content)}};
  if (name == "replace-link") return Attack{name, {folderEntry({"l"}), fileEntry({"l", "x"}, content)}};
  return std::nullopt;
}

// The paste engine of the crafted peer: offers one name on every connection
// and answers pull n with attack n, the way the program's own engine streams
// a pull that asked for decisions: each entry waits for the program's
// "copy" or "skip" (a "wait" means the person is being asked), a copied
// file then gets its one piece and its end, and after the last entry the
// commit follows.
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
  // On the coordinator's queue, one message at a time.
  void receive(const Uuid& peer, WireMessage message) override {
    const auto read = PasteMessage::read(std::move(message));
    if (!read || !read->transfer) return;
    const Uuid& transfer = *read->transfer;
    if (std::holds_alternative<PasteMessage::Request>(read->payload)) return start(peer, transfer);
    const auto pull = std::find_if(pulls_.begin(), pulls_.end(), [&](const Pull& p) { return p.transfer == transfer; });
    if (pull == pulls_.end()) return;
    const std::string number = std::to_string(pull - pulls_.begin() + 1);
    if (const auto* reply = std::get_if<PasteMessage::EntryReply>(&read->payload)) {
      if (reply->decision == PasteEntryDecision::wait) return;
      if (reply->decision == PasteEntryDecision::copy) sendContent(peer, *pull);
      ++pull->next;
      return sendNext(peer, *pull);
    }
    if (const auto* cancel = std::get_if<PasteMessage::Cancel>(&read->payload))
      say("cancelled " + number + " " + cancel->failure.value_or("-"));
    if (std::holds_alternative<PasteMessage::Complete>(read->payload)) say("completed " + number);
  }
  void disconnected(const Uuid&) override {
    isConnected = false;
    say("disconnected");
  }
  void forbidden(const Uuid&) override {}
  void allowSending(const Uuid&, bool) override {}
  void advertise(const std::vector<std::string>&, const Uuid&, const std::optional<ClipboardSourceRevision>&,
                 bool) override {}
  void paste(const Uuid&, const Uuid&, const std::string&) override {}
  void resolveConflict(const Uuid&, const Uuid&, FileConflictChoice) override {}
  void cancel(const Uuid&, const Uuid&) override {}

  std::atomic<bool> isConnected{false};

private:
  struct Pull {
    Uuid transfer;
    const Attack* attack = nullptr;
    std::size_t next = 0;  // the entry awaiting its decision
  };

  void start(const Uuid& peer, const Uuid& transfer) {
    const std::size_t n = pulls_.size() + 1;
    if (n > attacks_.size()) return say("pull " + std::to_string(n) + " unanswered");
    pulls_.push_back(Pull{transfer, &attacks_[n - 1], 0});
    say("pull " + std::to_string(n) + " " + attacks_[n - 1].name);
    sendNext(peer, pulls_.back());
  }

  void sendNext(const Uuid& peer, const Pull& pull) {
    const auto& entries = pull.attack->entries;
    if (pull.next < entries.size()) {
      lane_.send(PasteMessage::make(pull.transfer, PasteMessage::Entry{entries[pull.next], true}).toWire(), peer);
    } else if (pull.next == entries.size()) {
      lane_.send(PasteMessage::make(pull.transfer, PasteMessage::Commit{}).toWire(), peer);
    }
  }

  void sendContent(const Uuid& peer, const Pull& pull) {
    if (pull.next >= pull.attack->entries.size()) return;
    const TransferEntry& entry = pull.attack->entries[pull.next];
    if (entry.kind != TransferEntry::Kind::file) return;
    const Bytes data(kContent.begin(), kContent.end());
    lane_.send(PasteMessage::make(pull.transfer, PasteMessage::Chunk{entry.id, 0, data}).toWire(), peer);
    lane_.send(PasteMessage::make(pull.transfer, PasteMessage::End{entry.id, *entry.sha256}).toWire(), peer);
  }

  PeerTransport& lane_;
  const std::vector<Attack> attacks_;
  std::vector<Pull> pulls_;  // pull n at n - 1; only on the coordinator's queue
};

int run(int argc, char** argv) {
  if (argc < 8) {
    say("usage: hostile_file_peer STATE-FOLDER PEER-ID PEER-CERTIFICATE HOST PORT OUTSIDE ATTACK...");
    return 2;
  }
  std::vector<Attack> planned;
  for (int i = 7; i < argc; ++i) {
    auto known = attack(argv[i], argv[6]);
    if (!known) {
      say(std::string("unknown attack ") + argv[i]);
      return 2;
    }
    planned.push_back(std::move(*known));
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
          .makePasteEngine = [&planned, &engine](PeerTransport& lane, OnDemandPasteEngine::Permissions,
                                                 const std::filesystem::path&) {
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
