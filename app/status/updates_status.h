#pragma once

namespace quandrel {

// The software update texts.

// The update front end's status line and each peer's update status.
enum class UpdateStatus {
  // The states of an install (WorkspaceUpdateState).
  checking,
  downloading,
  installing,
  current,
  failed,
  // An install already runs here.
  busy,
  // Control from this device is not allowed there.
  denied,
  approvalRequired,
  // The updater could not start; value: its reason.
  startFailed,
  // A request to a peer is on its way.
  requesting,
  // The peer sent no finished state in time.
  noCompletion,
  // The peer cannot install on request yet.
  updateManually,
  // A batch stopped waiting for the peer.
  stoppedWaiting,
  // The peer came back after installing.
  reconnected,
  // It told its build; value: the build.
  connectedBuild,
};

}  // namespace quandrel
