#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/workspace_feature.h"
#include "app/workspace_input_services.h"
#include "core/desktop_departure_policy.h"
#include "engine/input/native_input_receiver.h"
#include "engine/wire/records/display_packet.h"
#include "engine/pointer/desktop_departure_presentation.h"

namespace quandrel {

// Remote input on this device, the controlled side: the input receiver that
// applies a controlling peer's input under a lease, the answers to peers'
// control requests, the route messages relayed between the lanes and the
// receiver, and the departure presentation (this cursor hidden and the focus
// cleared after a controlling peer's pointer left).
class InputFeature final : public WorkspaceFeature {
public:
  // `departure`: none when this desktop can neither hide the cursor nor
  // clear the focus.
  InputFeature(WorkspaceContext& context, std::shared_ptr<WorkspaceInputServices> services,
               std::shared_ptr<DesktopDeparturePresentation> departure);

  // Whether this device can apply a peer's input at all.
  bool canReceive() const { return receiver_ != nullptr; }
  // Before a peer's pointer enters: takes this device's input back from
  // whatever else holds it (a peer's viewer typing into a shared window),
  // then runs `done` exactly once. None: nothing else holds it. Main queue.
  std::function<void(std::function<void()> done)> reclaimInput;
  // A pointer event of a controlling peer was applied here (main queue).
  std::function<void(const Uuid& peer)> onPointerApplied;
  // This device's main display, sent with a grant (any thread).
  std::function<DisplayPacket()> mainDisplay;

  // The lane's real-time path: route messages (input, heartbeats,
  // deactivation) and motion batches taken on the lane's queue, in order,
  // so they never wait behind the main queue. Nothing there touches the
  // feature: the receiver checks epoch and lease itself, and replies hop to
  // the main queue, where they go out only on the connection they answer.
  // Each returns false for what it does not take. Any thread.
  std::function<bool(const Uuid& peer, const WireMessage& message)> realtimeRoutes();
  std::function<bool(const Uuid& peer, const std::vector<WireMessage>& batch)> realtimeMotion();
  // Whether `message` is a route message of the real-time path.
  static bool isRouteKind(const WireMessage& message);

  // Any earlier controller's hiding of this device's cursor ends.
  void restoreDeparture(const std::optional<Uuid>& peer);
  // Every key and button a controlling peer holds here is released; then
  // `completion` runs (on the receiver's queue; at once without a receiver).
  void releaseActiveInput(std::function<void()> completion);

  void peerConnected(const Uuid& peer, const Uuid& epoch) override;
  void peerClosed(const Uuid& peer) override;
  void rulesApplied(const WorkspaceRules& rules) override;
  void stopped() override;
  void inputPaused(bool preservingConnections) override;
  bool receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) override;

private:
  void answerControlRequest(const Uuid& peer, const WireMessage& message, const Uuid& epoch, WireCommand command);
  // Hands a route message to `receiver`; any thread. Its replies go out on
  // the main queue (`timed`: the peer may ask for applied-input times).
  static void receiveRoute(NativeInputReceiver& receiver, std::weak_ptr<const bool> life, ControlChannel& control,
                           MainQueue& main, const Uuid& peer, const WireMessage& message, const Uuid& epoch,
                           bool timed);
  // Receiver callbacks.
  void beforeEntry(std::function<void()> continuation);
  void layoutResult(const Uuid& peer, const Uuid& lease, bool applied);
  void entered(const Uuid& peer);
  void departed(const Uuid& peer, DesktopDeparturePolicy policy);
  void policyChanged(const Uuid& peer, DesktopDeparturePolicy policy);
  void leaseEnded(const Uuid& peer, const Uuid& lease);

  std::shared_ptr<WorkspaceInputServices> services_;
  std::shared_ptr<NativeInputReceiver> receiver_;
  std::shared_ptr<DesktopDeparturePresentation> departure_;
};

}  // namespace quandrel
