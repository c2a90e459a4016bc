#pragma once

// Helpers shared by the lane tests and benchmarks that run over real sockets.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/transport/device_identity.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/trusted_peer.h"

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

}  // namespace quandrel::testing
