#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "engine/remoteapps/remote_app_messenger.h"
#include "engine/remoteapps/remote_application_host.h"
#include "engine/remoteapps/shared_app_cursor_ownership.h"
#include "engine/remoteapps/shared_window_input_path.h"
#include "engine/remoteapps/shared_window_input_router.h"
#include "engine/video/shared_window_diagnostics.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/wire_message.h"
#include "runtime/executor.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

class NativeInputReceiver;

// The sharing machine's side of a viewer's keyboard and pointer in a
// streamed window: the focus a viewer asks for ("appFocus", granted with an
// input lease of the window-scoped input receiver), its end ("appBlur", the
// lease's end, this machine taking its input back, input that failed its
// check), and the pointer shape sent back. At most one viewer holds the
// focus at a time. The viewer's numbered input itself takes the input path
// (`inputPath`: the lane's queue, the router's check on the validation
// queue, the receiver), which never waits for the main queue; the focus is
// kept in step there.
//
// The streams and the peers' rights and connections are the sharing host's
// (RemoteApplicationHost), read here.
//
// Threads: everything on the main queue but the input path. Callbacks run
// on the main queue.
//
// Lifetime: made with `make`; completions and timers hold it weakly.
class RemoteApplicationInputHost : public std::enable_shared_from_this<RemoteApplicationInputHost> {
public:
  // The pointer shape is read this long after pointer input was posted.
  static constexpr double kCursorSampleDelay = 0.012;

  struct Services {
    std::shared_ptr<RemoteApplicationHost> host;
    // The send path; outlives the input host.
    RemoteAppMessenger& messenger;
    MainQueue& mainQueue;
    Scheduler& scheduler;
    // A serial queue of its own where a viewer's input is checked against
    // the real window and handed to the receiver. Outlives the input host.
    Executor& validationQueue;
    // Makes the window-scoped input receiver (made with `windowScopedInput`)
    // that posts a viewer's input into shared windows; called once, at the
    // first focus a viewer is granted. The input host sets its callbacks.
    // None: no viewer is granted the focus ("appFocusUnavailable").
    std::function<std::shared_ptr<NativeInputReceiver>()> makeInputReceiver;
    // The pointer shape shown now, unless unchanged since `previous`; main
    // queue. None: no shape is sent to a viewer.
    std::function<std::optional<RemoteCursorAppearance>(const std::optional<RemoteCursorAppearance>& previous)>
        sampleCursor;
    // Where the stage timings of a viewer's input go while the diagnostics
    // report has armed that peer; none: nowhere.
    SharedWindowDiagnostics* diagnostics = nullptr;
    // Makes what hides this machine's pointer while a viewer holds the focus
    // of a shared window; called once, at the first focus granted. None:
    // the pointer stays shown.
    std::function<std::shared_ptr<SharedAppCursorPresentation>()> makeCursorPresentation;
  };

  static std::shared_ptr<RemoteApplicationInputHost> make(Services services);
  ~RemoteApplicationInputHost();
  RemoteApplicationInputHost(const RemoteApplicationInputHost&) = delete;
  RemoteApplicationInputHost& operator=(const RemoteApplicationInputHost&) = delete;

  // A viewer on a peer is about to take this machine's keyboard and pointer
  // for a shared window. The owner gives up what this machine's own
  // controllers hold (restores a departed pointer, releases held input) and
  // then calls `proceed` exactly once, from any thread; the focus goes on
  // only then. None: it goes on at once.
  std::function<void(std::function<void()> proceed)> onIncomingFocus;

  // --- peers and rights, from the router ---
  // The peers that may operate shared windows now: a focused one that lost
  // the right loses the focus.
  void authorize(const std::set<Uuid>& input);
  void connected(const Uuid& peer, const Uuid& epoch);
  void disconnected(const Uuid& peer);
  // The peer's focus ends (without telling it).
  void close(const Uuid& peer);
  void stop();

  // --- the viewer's messages, handed on by the router ---
  void receiveFocusRequest(const Uuid& peer, const WireMessage& message);
  void receiveBlurRequest(const Uuid& peer, const WireMessage& message);
  // Where the view lane hands a focused viewer's numbered input, on its own
  // queue. Lives as long as the input host.
  const std::shared_ptr<SharedWindowInputPath>& inputPath() const { return path_; }

  // --- from the sharing host ---
  // The active window changed: the viewer's focus ends unless the shared
  // application is still the active one.
  void activationChanged();
  // The stream `session` ended: its focus and cursor state go.
  void forgetStreamInput(const Uuid& session);
  // The window of the stream `session` was read again.
  void streamWindowChanged(const Uuid& session, const RemoteApplicationWindow& window);

  // Takes this machine's keyboard and pointer back from the viewer that
  // holds the focus of a shared window, telling it ("appBlurred"); every
  // key and button it held is released before `completion` runs (on any
  // thread; at once when no viewer holds the focus).
  void yieldIncomingInput(std::function<void()> completion);

  struct Inspection {
    // The peer and session that hold the focus; the input receiver exists.
    std::optional<std::pair<Uuid, Uuid>> focused;
    bool receiving = false;
  };
  Inspection inspect() const;

private:
  using Stream = RemoteApplicationHost::Stream;

  explicit RemoteApplicationInputHost(Services services);
  void send(WireMessage message, const Uuid& peer) { services_.messenger.send(std::move(message), peer); }

  void focusRaised(const Uuid& peer, const Uuid& session, const Uuid& ticket, const std::weak_ptr<const Stream>& stream,
                   bool raised);
  void requestLease(const Uuid& peer, const Uuid& session, const Uuid& ticket,
                    const std::weak_ptr<const Stream>& stream, const Uuid& epoch);
  void leaseAnswered(const Uuid& peer, const Uuid& session, const Uuid& ticket,
                     const std::weak_ptr<const Stream>& stream, bool granted);
  bool focusIntentIs(const Uuid& session, const Uuid& ticket) const;
  bool isStream(const Uuid& session, const std::weak_ptr<const Stream>& stream) const;
  // Ends the viewer's focus without telling it; `cancelIntent`: a focus
  // request under way is dropped too.
  void blurIncoming(bool cancelIntent);
  // Every change of the viewer's focus goes through here: this machine's
  // pointer follows it (hidden while a session holds it).
  void setFocused(std::optional<std::pair<Uuid, Uuid>> focused);
  SharedAppCursorOwnership* cursorOwnership();
  std::shared_ptr<NativeInputReceiver> inputReceiver();
  // Input of the focus `grant` failed: the focus ends when it is still that
  // one.
  void inputRefused(const Uuid& grant, SharedWindowInputPath::Refusal refusal);
  void leaseEnded(const Uuid& peer, const Uuid& lease);
  void pointerApplied(const Uuid& peer, const Uuid& lease);
  void sampleCursor(const Uuid& peer, const Uuid& lease);

  Services services_;
  Logger logger_{std::string(RemoteApplicationHost::kLogCategory)};
  std::shared_ptr<SharedWindowInputPath> path_;
  // The viewer's peer and session whose input is taken, and this grant of
  // it; the focus request under way (session, ticket).
  std::optional<std::pair<Uuid, Uuid>> focused_;
  Uuid focusGrant_;
  std::optional<std::pair<Uuid, Uuid>> focusIntent_;
  std::shared_ptr<NativeInputReceiver> receiver_;
  std::shared_ptr<SharedAppCursorOwnership> cursorOwnership_;
  std::map<Uuid, RemoteCursorAppearance> lastSentCursors_;
  std::map<Uuid, std::shared_ptr<WorkItem>> pendingCursorSamples_;
};

}  // namespace quandrel
