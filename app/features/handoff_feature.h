#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/features/screen_handoff.h"
#include "app/workspace_feature.h"
#include "app/workspace_input_services.h"
#include "core/handoff_edge.h"
#include "engine/input/keyboard_experiment.h"
#include "engine/pointer/pointer_handoff_experiment.h"
#include "platform/cursor_presentation.h"
#include "platform/input_tap.h"

namespace quandrel {

// What a control request asked of the peer, waiting for its answer.
enum class PendingControlMode { pointer, keyboard, cursorProbe };

// The one control request of this device awaiting a peer's answer: the peer,
// the request id (sent as the request's lease) and what the grant starts.
// `edge` is meaningful in pointer mode only.
struct PendingControl {
  Uuid peer;
  Uuid id;
  PendingControlMode mode = PendingControlMode::pointer;
  HandoffEdge edge = HandoffEdge::right;

  friend bool operator==(const PendingControl&, const PendingControl&) = default;
};

// The timed hand-offs of the controlling side: this device's keyboard lent
// to a connected peer for up to 30 s ("Send Keyboard"), the timed pointer
// hand-off over one peer's edge (asked for again after it ends while
// sharing runs), and the cursor probe. One control request at a time; its
// grant starts the session it asked for.
class HandoffFeature final : public WorkspaceFeature {
public:
  struct Links {
    std::shared_ptr<WorkspaceInputServices> input;
    std::shared_ptr<platform::CursorPresentation> cursor;
    std::shared_ptr<platform::InputTap> tap;
    // This device's main display (any thread).
    std::function<DisplayPacket()> mainDisplay;
  };

  HandoffFeature(WorkspaceContext& context, Links links);
  void setScreen(ScreenHandoff& screen) { screen_ = &screen; }

  // Asks a connected peer for control; once it grants, this device's
  // keyboard goes to the peer for up to 30 s (`sendingKeys` meanwhile).
  void startKeyboardControl(const Uuid& peer);
  // Asks a peer for a timed pointer hand-off over its edge; `automatic`: a
  // restart, whose refusal is not shown as an error.
  void startPointer(const Uuid& peer, bool automatic);
  // The lane's real-time path: heartbeat acknowledgements of the sessions,
  // on the lane's queue. False for other kinds. Any thread.
  std::function<bool(const Uuid& peer, const WireMessage& message)> realtimeAcknowledgements();

  void peerClosed(const Uuid& peer) override;
  void stopped() override { stopSessions(); }
  void inputPaused(bool) override { stopSessions(); }
  bool receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) override;

private:
  bool captureAuthorized() const;
  void stopSessions();
  void setStatus(PointerStatusLine status);
  void granted(const Uuid& peer, const WireMessage& message);
  void denied(const Uuid& peer, const Uuid& lease);
  void refuseControl(const Uuid& peer, const Uuid& lease);
  void sendCursorProbe(const Uuid& peer, const Uuid& lease, const DisplayPacket& display);
  void sendControlEnd(const Uuid& peer, const Uuid& lease);
  void keyboardStopped();
  void startTimedPointer(const Uuid& peer, const Uuid& lease, HandoffEdge edge, const DisplayPacket& target);
  void endFailedTimedPointer(const Uuid& peer, const Uuid& lease);
  void timedPointerActivated();
  void timedPointerReturned();
  void timedPointerStopped();
  void scheduleHandoffRestart(const Uuid& peer);

  Links links_;
  ScreenHandoff* screen_ = nullptr;
  // None when this desktop cannot capture the keyboard, or the pointer.
  std::shared_ptr<KeyboardExperiment> keyboard_;
  std::shared_ptr<PointerHandoffExperiment> handoff_;

  std::optional<PendingControl> pendingControl_;
  // The peer of the running timed pointer hand-off.
  std::optional<Uuid> activePointerPeer_;
  // Whether that hand-off actually ran (its start succeeded); decides how
  // soon an interrupted hand-off is asked for again.
  bool handoffRan_ = false;
  // Restarts of the timed hand-off since one last ran.
  int handoffRestarts_ = 0;
};

}  // namespace quandrel
