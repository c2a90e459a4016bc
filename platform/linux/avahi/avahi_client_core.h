#pragma once

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/thread-watch.h>

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_error.h"
#include "runtime/logger.h"

namespace quandrel::platform {

// The log of the Avahi backend's parts, and the text of an Avahi error code.
const Logger& discoveryLogger();
std::string avahiError(int error);

// One connection to the Avahi daemon: an Avahi client on a threaded poll, the
// backend's own thread. This is the model for every connection core of the
// Linux backends (one connection, one event thread, one lock, reconnecting
// by itself, stop and join):
//
// - Thread: every Avahi callback runs on the poll thread with the poll's
//   lock held. Code outside that thread touches Avahi objects only through
//   `locked`, which takes the lock (and does nothing once shut down).
// - Participants (publishing, browsing) own the Avahi objects they make from
//   the client and are told every change of the client's state on the poll
//   thread, so they withdraw and register everything again themselves.
// - Reconnecting: when the daemon goes away, participants drop their objects
//   (`clientLost`), the core makes a new client that waits for the daemon,
//   and participants register again on `clientRunning`.
// - Releasing: an Avahi object may call back until it is freed, and must not
//   be freed inside another object's callback; `bury` keeps it and the
//   record its "userdata" points at until the current callback returned.
// - Stop: `shutdown` (or the destructor) stops and joins the thread, then
//   frees the client (and with it every object made from it); participants
//   forget their objects in `clientShutDown`. It must not run on the poll
//   thread.
class AvahiClientCore {
public:
  // Told of the client's state, always on the poll thread.
  class Participant {
  public:
    virtual ~Participant() = default;
    // The client runs and the host name is established (again): register.
    virtual void clientRunning() = 0;
    // The host name is being (re)established: entry groups are withdrawn,
    // browses wait.
    virtual void clientRegistering() = 0;
    // The daemon went away (and is waited for) or the client failed for good
    // (`forGood`): every object made from the client is dropped.
    virtual void clientLost(bool forGood) = 0;
    // The core is shutting down: the thread has stopped, and the client,
    // with every object made from it, is freed next. Mark every record
    // ended, forget the objects, free the timeouts.
    virtual void clientShutDown() = 0;
  };

  // Makes the client on the system bus and starts the thread. A daemon that
  // is not running yet is waited for (participants hear `clientRunning`
  // once it runs); an error only when no client can be made at all.
  static std::expected<std::shared_ptr<AvahiClientCore>, PlatformError> connect();

  ~AvahiClientCore();
  AvahiClientCore(const AvahiClientCore&) = delete;
  AvahiClientCore& operator=(const AvahiClientCore&) = delete;

  // Registers a participant; before any object is made, from one thread.
  // Participants must outlive the core's thread (call `shutdown` first).
  void addParticipant(Participant& participant);

  // Runs `work` with the poll's objects safe to touch: directly on the poll
  // thread, under the poll lock elsewhere. False, and nothing run, once shut
  // down.
  template <typename Work>
  bool locked(Work&& work) {
    if (onPollThread()) {
      work();
      return true;
    }
    std::lock_guard life(lifeMutex_);
    if (shutDown_) return false;
    avahi_threaded_poll_lock(poll_);
    work();
    avahi_threaded_poll_unlock(poll_);
    return true;
  }

  // True on the poll thread while it runs one of this core's callbacks.
  bool onPollThread() const;
  // The client (changes across reconnections; null between them) and
  // whether it runs with an established host name. Poll thread or locked.
  AvahiClient* client() const { return client_; }
  bool running() const { return running_; }
  const AvahiPoll* api() const { return avahi_threaded_poll_get(poll_); }
  // The daemon's last error text, for logs.
  std::string lastError() const;

  // A timeout `milliseconds` from now on the poll thread (its callback
  // opens an InCallback like every other). Poll thread or locked.
  AvahiTimeout* addTimeout(unsigned milliseconds, AvahiTimeoutCallback callback, void* userdata);

  // Frees the object once the current callback returned, keeping `userdata`
  // alive until then. Poll thread only.
  void bury(AvahiServiceBrowser* browser, std::shared_ptr<void> userdata);
  void bury(AvahiServiceResolver* resolver, std::shared_ptr<void> userdata);
  void bury(AvahiEntryGroup* group, std::shared_ptr<void> userdata);

  // Stops and joins the thread, frees the client; safe to repeat.
  void shutdown();

  // Marks the current thread as running a callback of `core` for its scope.
  // Every Avahi callback of a participant opens one first.
  class InCallback {
  public:
    explicit InCallback(const AvahiClientCore* core);
    ~InCallback();
    InCallback(const InCallback&) = delete;
    InCallback& operator=(const InCallback&) = delete;

  private:
    const AvahiClientCore* previous_;
  };

private:
  AvahiClientCore() = default;

  static void onClient(AvahiClient* client, AvahiClientState state, void* userdata);
  static void onReap(AvahiTimeout* timeout, void* userdata);
  void clientChanged(AvahiClient* client, AvahiClientState state);
  void reconnect();
  void scheduleReap();
  void reap();

  AvahiThreadedPoll* poll_ = nullptr;
  // The poll's thread runs (until shutdown).
  bool started_ = false;
  AvahiClient* client_ = nullptr;
  bool running_ = false;
  std::vector<Participant*> participants_;

  // Held by callers outside the poll thread while they use the poll;
  // shutdown holds it while it stops the thread and frees everything.
  std::mutex lifeMutex_;
  bool shutDown_ = false;

  std::vector<std::pair<AvahiServiceBrowser*, std::shared_ptr<void>>> deadBrowsers_;
  std::vector<std::pair<AvahiServiceResolver*, std::shared_ptr<void>>> deadResolvers_;
  std::vector<std::pair<AvahiEntryGroup*, std::shared_ptr<void>>> deadGroups_;
  AvahiTimeout* reaper_ = nullptr;
};

}  // namespace quandrel::platform
