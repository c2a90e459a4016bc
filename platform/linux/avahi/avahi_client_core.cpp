#include "platform/linux/avahi/avahi_client_core.h"

#include <avahi-common/error.h>
#include <avahi-common/timeval.h>

#include "runtime/logger.h"

namespace quandrel::platform {

const Logger& discoveryLogger() {
  static const Logger* const instance = new Logger("discovery");
  return *instance;
}

std::string avahiError(int error) { return avahi_strerror(error); }

namespace {

// The core whose poll thread is running one of its callbacks on this thread.
thread_local const AvahiClientCore* tlCallbackCore = nullptr;

}  // namespace

AvahiClientCore::InCallback::InCallback(const AvahiClientCore* core) : previous_(tlCallbackCore) {
  tlCallbackCore = core;
}

AvahiClientCore::InCallback::~InCallback() { tlCallbackCore = previous_; }

std::expected<std::shared_ptr<AvahiClientCore>, PlatformError> AvahiClientCore::connect() {
  // On any failure below the core's destructor frees what was made.
  std::shared_ptr<AvahiClientCore> core(new AvahiClientCore());
  core->poll_ = avahi_threaded_poll_new();
  if (core->poll_ == nullptr) return std::unexpected(PlatformError::failed("cannot make the Avahi event loop"));
  int error = 0;
  // NO_FAIL keeps the client waiting for the daemon: one that is not running
  // now (or stops later) is waited for, and everything registers once it
  // runs.
  core->client_ = avahi_client_new(core->api(), AVAHI_CLIENT_NO_FAIL, onClient, core.get(), &error);
  if (core->client_ == nullptr) {
    return std::unexpected(PlatformError::failed("the Avahi daemon cannot be reached (" + avahiError(error) + ")"));
  }
  if (avahi_client_get_state(core->client_) == AVAHI_CLIENT_CONNECTING) {
    discoveryLogger().notice("The Avahi daemon is not running; waiting for it to start");
  }
  if (avahi_threaded_poll_start(core->poll_) < 0) {
    return std::unexpected(PlatformError::failed("cannot start the Avahi event loop thread"));
  }
  core->started_ = true;
  return core;
}

AvahiClientCore::~AvahiClientCore() { shutdown(); }

void AvahiClientCore::addParticipant(Participant& participant) {
  locked([&] { participants_.push_back(&participant); });
}

bool AvahiClientCore::onPollThread() const { return tlCallbackCore == this; }

std::string AvahiClientCore::lastError() const {
  return client_ == nullptr ? std::string("no client") : avahiError(avahi_client_errno(client_));
}

AvahiTimeout* AvahiClientCore::addTimeout(unsigned milliseconds, AvahiTimeoutCallback callback, void* userdata) {
  timeval when{};
  avahi_elapse_time(&when, milliseconds, 0);
  return api()->timeout_new(api(), &when, callback, userdata);
}

void AvahiClientCore::onClient(AvahiClient* client, AvahiClientState state, void* userdata) {
  auto* core = static_cast<AvahiClientCore*>(userdata);
  InCallback inCallback(core);
  core->clientChanged(client, state);
}

void AvahiClientCore::clientChanged(AvahiClient* changed, AvahiClientState state) {
  // The first call comes from within avahi_client_new, before it returned
  // (and before any participant was added).
  client_ = changed;
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      running_ = true;
      for (Participant* participant : participants_) participant->clientRunning();
      break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
      running_ = false;
      for (Participant* participant : participants_) participant->clientRegistering();
      break;
    case AVAHI_CLIENT_CONNECTING:
      if (running_) discoveryLogger().notice("Lost the Avahi daemon; waiting for it to return");
      running_ = false;
      for (Participant* participant : participants_) participant->clientLost(false);
      break;
    case AVAHI_CLIENT_FAILURE: {
      const int error = avahi_client_errno(changed);
      running_ = false;
      const bool forGood = error != AVAHI_ERR_DISCONNECTED;
      if (forGood) {
        discoveryLogger().error("Avahi client failed: {}", {pub(avahiError(error))});
      } else {
        discoveryLogger().notice("Lost the Avahi daemon; waiting for it to return");
      }
      for (Participant* participant : participants_) participant->clientLost(forGood);
      if (!forGood) reconnect();
      break;
    }
  }
}

void AvahiClientCore::reconnect() {
  reap();
  avahi_client_free(client_);
  client_ = nullptr;
  int error = 0;
  // Waits for the daemon to appear and reports S_RUNNING then.
  AvahiClient* fresh = avahi_client_new(api(), AVAHI_CLIENT_NO_FAIL, onClient, this, &error);
  if (fresh == nullptr) discoveryLogger().error("Cannot reconnect to the Avahi daemon: {}", {pub(avahiError(error))});
  client_ = fresh;
}

void AvahiClientCore::bury(AvahiServiceBrowser* browser, std::shared_ptr<void> userdata) {
  deadBrowsers_.emplace_back(browser, std::move(userdata));
  scheduleReap();
}

void AvahiClientCore::bury(AvahiServiceResolver* resolver, std::shared_ptr<void> userdata) {
  deadResolvers_.emplace_back(resolver, std::move(userdata));
  scheduleReap();
}

void AvahiClientCore::bury(AvahiEntryGroup* group, std::shared_ptr<void> userdata) {
  deadGroups_.emplace_back(group, std::move(userdata));
  scheduleReap();
}

void AvahiClientCore::scheduleReap() {
  if (reaper_ == nullptr) reaper_ = addTimeout(0, onReap, this);
}

void AvahiClientCore::onReap(AvahiTimeout* timeout, void* userdata) {
  auto* core = static_cast<AvahiClientCore*>(userdata);
  InCallback inCallback(core);
  core->api()->timeout_free(timeout);
  core->reaper_ = nullptr;
  core->reap();
}

void AvahiClientCore::reap() {
  // Freed first, so that no callback reaches the records released after.
  for (auto& [resolver, userdata] : std::exchange(deadResolvers_, {})) avahi_service_resolver_free(resolver);
  for (auto& [browser, userdata] : std::exchange(deadBrowsers_, {})) avahi_service_browser_free(browser);
  for (auto& [group, userdata] : std::exchange(deadGroups_, {})) avahi_entry_group_free(group);
}

void AvahiClientCore::shutdown() {
  if (onPollThread()) {
    // Joining would wait for this very callback: end the thread and leave
    // the rest allocated rather than free what is in use.
    discoveryLogger().fault("Service discovery destroyed from within its own callback");
    std::lock_guard life(lifeMutex_);
    shutDown_ = true;
    avahi_threaded_poll_quit(poll_);
    return;
  }
  std::lock_guard life(lifeMutex_);
  if (shutDown_ || poll_ == nullptr) return;
  shutDown_ = true;
  if (started_) avahi_threaded_poll_stop(poll_);
  // Participants first: whatever freeing the client still calls back finds
  // their records ended.
  for (Participant* participant : participants_) participant->clientShutDown();
  reap();
  if (client_ != nullptr) avahi_client_free(client_);
  client_ = nullptr;
  running_ = false;
  if (reaper_ != nullptr) api()->timeout_free(reaper_);
  reaper_ = nullptr;
  avahi_threaded_poll_free(poll_);
  poll_ = nullptr;
}

}  // namespace quandrel::platform
