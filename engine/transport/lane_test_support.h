#pragma once

// Helpers shared by the lane tests and benchmarks that run over real sockets.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/transport/device_identity.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/shared_network_path_observer.h"
#include "engine/transport/trusted_peer.h"
#include "platform/fake/fake_platform.h"
#include "runtime/serial_queue.h"

namespace quandrel::testing {

// A fresh identity made in a scratch state folder that is removed at once
// (the identity keeps its certificate and key in memory).
inline std::shared_ptr<const DeviceIdentity> makeScratchIdentity() {
  char pattern[] = "/tmp/quandrel-lane-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  auto identity = std::make_shared<DeviceIdentity>(std::filesystem::path(pattern));
  std::filesystem::remove_all(pattern);
  return identity;
}

// `identity` as a trusted peer named "peer".
inline TrustedPeer trustedPeer(const DeviceIdentity& identity) {
  return TrustedPeer(identity.id(), "peer", identity.certificate(), false);
}

// A recorder for lanes whose diagnostics a test does not read; it stays
// disabled, so it keeps nothing.
inline DiagnosticRecorder& quietRecorder() {
  static DiagnosticRecorder* const recorder = new DiagnosticRecorder();
  return *recorder;
}

// The path observer of lanes whose network path never changes: on a serial
// queue of its own, watching a fake path that reports only what a test
// pushes through `platform`. Lives past every lane that uses it.
struct QuietPathObserver {
  SerialQueue queue{"lane-test-path"};
  platform::FakePlatform platform;
  std::shared_ptr<SharedNetworkPathObserver> observer = SharedNetworkPathObserver::create(queue, platform);

  SharedNetworkPathObserver& operator*() { return *observer; }
};

// A control lane with its nested input lane for `identity`, on loopback
// only, both listening on ports the system picks; quiet diagnostics, no
// discovery, its queue made by SerialEngineQueue.
inline std::shared_ptr<PeerTransport> makeLoopbackControlLane(const std::shared_ptr<const DeviceIdentity>& identity,
                                                              net::Network& network, MainQueue& main,
                                                              QuietPathObserver& paths) {
  PeerTransport::Options options;
  options.loopbackOnly = true;
  options.serviceType = "_quandrel._tcp";
  options.kind = LaneKind::control;
  options.inputPort = 0;
  return PeerTransport::make(identity, options,
                             PeerTransport::Services{
                                 .network = network,
                                 .mainQueue = main,
                                 .makeQueue = SerialEngineQueue::factory(),
                                 .recorder = quietRecorder(),
                                 .pathObserver = *paths,
                             });
}

}  // namespace quandrel::testing
