#pragma once

// The record of one pairing connection; private to PairingCoordinator's sources.

#include <atomic>
#include <memory>

#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_handshake.h"
#include "engine/transport/net/connection.h"
#include "runtime/work_item.h"

namespace quandrel {

// One incoming connection waiting for its guess, or the session: owned by
// the coordinator's `waiting_` or `active_` only; every handler holds it
// weakly and acts only while it is current. Lives on the pairing queue.
struct PairingCoordinator::Session {
  Session(std::shared_ptr<net::Connection> connection, PairingHandshake handshake)
      : connection(std::move(connection)), handshake(std::move(handshake)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::shared_ptr<net::Connection> connection;
  PairingHandshake handshake;
  // The handshake's next deadline.
  std::shared_ptr<WorkItem> timer;
  // True until the session ends: set on the pairing queue, read on the main
  // queue by the hand-over, which so never waits for the pairing queue.
  const std::shared_ptr<std::atomic<bool>> current = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace quandrel
