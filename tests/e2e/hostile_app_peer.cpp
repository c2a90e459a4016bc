// A crafted peer for the whole-program application sharing tests: a computer
// the program trusts (its identity seeded into the program's trusted-peer
// file, with the rights to view and operate its applications) that opens the
// program's view lane with the engine's own lane and message types and
// floods it with application-sharing requests, each a new request.
//
// Usage: hostile_app_peer STATE-FOLDER PEER-ID PEER-CERTIFICATE HOST RATE SECONDS MIX
//   STATE-FOLDER      holds this peer's identity (made there when missing)
//   PEER-ID, PEER-CERTIFICATE  the program's identity (UUID, Base64 DER)
//   HOST              where the program's view lane listens (its port is the
//                     view lane's own)
//   RATE, SECONDS     messages a second, and for how long
//   MIX               "catalogue": "appCatalogue" requests only; "mixed": by
//                     turns "appCatalogue", "appWindows" (of one of 16
//                     applications), "ping" and an update metadata request
//
// It logs to stderr: "connected", "flooding", "flooded <count>". Runs until
// the flood is over, or SIGTERM or SIGINT.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/tls_network.h"
#include "runtime/base64.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

std::atomic<bool> stopping{false};

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Message `n` of the flood.
WireMessage floodMessage(std::uint64_t n, bool mixed) {
  switch (mixed ? n % 4 : 0) {
    case 1: {
      WireMessage message(WireCommand::appWindows);
      message.transfer = Uuid::random();
      message.appBundleID = "org.example.Flood" + std::to_string(n / 4 % 16);
      return message;
    }
    case 2:
      return WireMessage(WireCommand::ping);
    case 3:
      return WireMessage(WireCommand::workspaceUpdateMetadataRequest);
    default: {
      WireMessage message(WireCommand::appCatalogue);
      message.transfer = Uuid::random();
      return message;
    }
  }
}

int run(int argc, char** argv) {
  if (argc != 8) {
    say("usage: hostile_app_peer STATE-FOLDER PEER-ID PEER-CERTIFICATE HOST RATE SECONDS MIX");
    return 2;
  }
  const std::filesystem::path state = argv[1];
  const auto peerId = Uuid::fromString(argv[2]);
  const auto certificate = base64Decode(argv[3]);
  const auto endpoint = net::Endpoint::parse(argv[4], RemoteViewCoordinator::kDefaultPort);
  const double rate = std::stod(argv[5]);
  const double seconds = std::stod(argv[6]);
  const bool mixed = std::string(argv[7]) == "mixed";
  if (!peerId || !certificate || !endpoint) {
    say("the peer's identity or address is unreadable");
    return 2;
  }
  const TrustedPeer peer(*peerId, "program", *certificate, false);
  auto identity = std::make_shared<const DeviceIdentity>(state);

  testing::QuietPathObserver paths;
  net::TlsNetwork network;
  DrainableMainQueue main;
  PeerTransport::Options options;
  options.kind = LaneKind::view;
  options.serviceType = std::string(RemoteViewCoordinator::kViewServiceType);
  options.reconnectAutomatically = false;
  auto lane = PeerTransport::make(identity, options,
                                  PeerTransport::Services{.network = network,
                                                          .mainQueue = main,
                                                          .makeQueue = SerialEngineQueue::factory(),
                                                          .recorder = testing::quietRecorder(),
                                                          .pathObserver = *paths});
  std::atomic<bool> ready{false};
  lane->onReady = [&](const Uuid&, const Uuid&) {
    ready = true;
    say("connected");
  };
  lane->onClosed = [&](const Uuid&) { ready = false; };
  lane->updateTrust({peer});
  lane->start();
  // Until the program's lane answers, the peer asks again now and then.
  for (int turn = 0; !ready && !stopping; ++turn) {
    if (turn % 20 == 0) lane->connect(peer, *endpoint);
    main.waitAndDrain(0.1);
  }
  say("flooding");
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::uint64_t sent = 0;
  while (!stopping && Clock::now() - start < std::chrono::duration<double>(seconds)) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (; sent < static_cast<std::uint64_t>(elapsed * rate); ++sent) lane->send(floodMessage(sent, mixed), peer.id());
    main.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  say("flooded " + std::to_string(sent));
  lane->stop();
  lane.reset();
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
