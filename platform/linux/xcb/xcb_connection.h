#pragma once

#include <xcb/xcb.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/xcb/xcb_error.h"
#include "platform/linux/xcb/xcb_link.h"
#include "platform/platform_error.h"
#include "runtime/logger.h"

namespace quandrel::platform {

// The services that share one connection and its pump thread. Services of
// one role are used from the same kinds of places and may wait on each
// other's requests; a role whose waits must never delay another's (a
// keyboard grab, a clipboard transfer) gets a role, or a private
// connection, of its own.
enum class XcbRole {
  // Injection, pointer queries and warps, keyboard layouts, the probe.
  input,
  // Other applications' windows: listings (hundreds of requests at a time),
  // activation and resizing, the running applications and their notices.
  windows,
};

class XcbPump;

// One connection to the X server and the thread that pumps its events: the
// shared core of every X11 backend (modelled on the Avahi client core).
//
// Threads: the connection owns one thread, the pump, which polls the xcb
// socket and an eventfd, reads every event and hands it to each registered
// participant in turn. Requests may be sent from any thread on the current
// link (xcb serializes them); waits go through the link, which wakes the
// pump. Participant callbacks run on the pump thread, one at a time, and
// must not block for long (they may wait for replies; they post everything
// else on, through the queue decorators' gates).
//
// Lifetime: `shared` hands out one connection per role and display for as
// long as any holder keeps it; the last holder letting go (or `stop`) ends
// the pump and joins it. Links handed out stay valid while held.
//
// The display going away: the pump notices the broken connection, logs it,
// drops the link (`link()` answers null) and tells every participant
// `disconnected`. It then connects again after a pause that grows from 0.25
// to 8 seconds; when a display answers, participants are told `connected`
// with the new link and set up what they need on it again.
class XcbConnection {
public:
  // Told what happens on the connection, always on the pump thread.
  class Participant {
  public:
    virtual ~Participant() = default;
    // A link is up: the first one (also for a participant registered while
    // one is) or a new one after the display came back. Select events here.
    virtual void connected(XcbLink& link) { (void)link; }
    // One event read from the link (errors of unchecked requests too, as
    // response type 0).
    virtual void event(XcbLink& link, const xcb_generic_event_t& event) {
      (void)link;
      (void)event;
    }
    // Every event read so far was handed to `event`: called after a burst of
    // one or more events, before the pump waits for more. Work that can be
    // done once for several events (a round trip) is done here.
    virtual void drained(XcbLink& link) { (void)link; }
    // The display went away; no link until the next `connected`.
    virtual void disconnected() {}
  };

  // Ends a participant's registration when destroyed: no callback of it
  // runs afterwards. Destroyed on another thread it waits for a callback
  // running at that moment; on the pump thread it takes effect at once.
  class Registration {
  public:
    virtual ~Registration() = default;
  };

  // The connection of `role` to `display` (empty: $DISPLAY), shared with
  // every other holder; connected now when no holder is left. Unavailable
  // when no display is named, failed when it cannot be reached.
  static std::expected<std::shared_ptr<XcbConnection>, PlatformError> shared(XcbRole role,
                                                                             const std::string& display = {});
  // A connection of its own, never shared; `label` names its thread.
  static std::expected<std::shared_ptr<XcbConnection>, PlatformError> open(const std::string& display,
                                                                           const std::string& label);

  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  // The current link; null while the display is gone or once stopped.
  std::shared_ptr<XcbLink> link() const;
  // The current link, or the service's error when there is none.
  std::expected<std::shared_ptr<XcbLink>, PlatformError> linkOrError() const;

  // Registers `participant` (which must outlive the registration); told
  // `connected` first when a link is up. Null once stopped.
  std::unique_ptr<Registration> addParticipant(Participant& participant);

  // Runs `work` on the pump thread; false once stopped.
  bool post(std::function<void()> work);

  // Ends the pump (joining it, or leaving it to end by itself when called
  // on it) and drops the link. Safe to repeat; the destructor does it.
  void stop();

  bool onPumpThread() const;
  std::thread::id pumpThread() const;

private:
  explicit XcbConnection(std::shared_ptr<XcbPump> pump) : pump_(std::move(pump)) {}

  static std::expected<std::shared_ptr<XcbConnection>, PlatformError> start(const std::string& display,
                                                                            const std::string& label);

  std::shared_ptr<XcbPump> pump_;
};

// The log of the X11 backends.
const Logger& xcbLogger();

// The PlatformError a service answers with for `error`.
PlatformError platformError(const XcbError& error, const std::string& what);

}  // namespace quandrel::platform
