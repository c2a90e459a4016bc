#include "platform/linux/service_discovery_avahi.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/logger.h"

namespace quandrel::platform {
namespace {

const Logger& logger() {
  static const Logger instance("discovery");
  return instance;
}

std::string avahiError(int error) { return avahi_strerror(error); }

// The TXT strings of an advertised record, or null for none (the daemon then
// writes the single empty string). Owned by the caller.
AvahiStringList* txtStrings(const std::optional<TxtRecord>& txt) {
  AvahiStringList* list = nullptr;
  if (!txt) return nullptr;
  // Keys are unique, so the order the strings go out in carries no meaning.
  for (const auto& [key, value] : *txt) {
    std::string entry = key + "=" + value;
    list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size());
  }
  return list;
}

struct TxtStringsDeleter {
  void operator()(AvahiStringList* list) const { avahi_string_list_free(list); }
};
using TxtStrings = std::unique_ptr<AvahiStringList, TxtStringsDeleter>;

// The strings of a received TXT record in wire order, which is the order of
// the list a resolver hands over (a peer's service file with two strings of
// one key shows it).
std::vector<std::string> wireOrder(AvahiStringList* list) {
  std::vector<std::string> strings;
  for (AvahiStringList* item = list; item != nullptr; item = avahi_string_list_get_next(item)) {
    strings.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                         avahi_string_list_get_size(item));
  }
  return strings;
}

// Where an avahi object's "userdata" leads.
struct Publication;
struct Browse;

}  // namespace

struct ServiceDiscoveryAvahi::Core {
  Options options;
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  // The client is connected and the daemon's host name is established.
  bool running = false;

  // Held by callers outside the poll thread while they use the poll; shutdown
  // holds it while it stops the thread and frees everything.
  std::mutex lifeMutex;
  bool shutDown = false;

  // Every advertisement and browse not yet stopped. Touched only on the poll
  // thread or with the poll locked.
  std::vector<std::shared_ptr<Publication>> publications;
  std::vector<std::shared_ptr<Browse>> browses;

  // Avahi objects released from within a callback, freed once it returned.
  // Until then they may still call back: each keeps the record its
  // "userdata" points at.
  std::vector<std::pair<AvahiServiceBrowser*, std::shared_ptr<void>>> deadBrowsers;
  std::vector<std::pair<AvahiServiceResolver*, std::shared_ptr<void>>> deadResolvers;
  std::vector<std::pair<AvahiEntryGroup*, std::shared_ptr<void>>> deadGroups;
  AvahiTimeout* reaper = nullptr;

  const AvahiPoll* api() const { return avahi_threaded_poll_get(poll); }

  // Runs `work` with the poll's objects safe to touch: directly on the poll
  // thread (which holds the poll lock around every callback), under the
  // poll lock elsewhere. False, and nothing run, once shut down.
  template <typename Work>
  bool locked(Work&& work);

  bool onPollThread() const;

  void clientChanged(AvahiClient* client, AvahiClientState state);
  void reconnect();
  void dropAll();

  void advertise(const std::shared_ptr<Publication>& publication);
  void replaceTxt(const std::shared_ptr<Publication>& publication, std::optional<TxtRecord> txt);
  void retryLater(Publication& publication);
  void endPublication(const std::shared_ptr<Publication>& publication);

  void startBrowser(const std::shared_ptr<Browse>& browse);
  // Reports `state` on the poll thread: at once when called there (unless
  // `defer`), else from a timer.
  void setState(Browse& browse, BrowseState state, bool defer = false);
  void setEveryState(BrowseState state);
  void clearBrowse(const std::shared_ptr<Browse>& browse, bool fromCallback);
  void endBrowse(const std::shared_ptr<Browse>& browse);

  void bury(AvahiServiceBrowser* browser, std::shared_ptr<void> userdata);
  void bury(AvahiServiceResolver* resolver, std::shared_ptr<void> userdata);
  void bury(AvahiEntryGroup* group, std::shared_ptr<void> userdata);
  void scheduleReap();
  void reap();

  void shutdown();
};

namespace {

using Core = ServiceDiscoveryAvahi::Core;

// The core whose poll thread is running one of our callbacks on this thread.
thread_local const Core* tlCallbackCore = nullptr;

class InCallback {
public:
  explicit InCallback(const Core* core) : previous_(tlCallbackCore) { tlCallbackCore = core; }
  ~InCallback() { tlCallbackCore = previous_; }
  InCallback(const InCallback&) = delete;
  InCallback& operator=(const InCallback&) = delete;

private:
  const Core* previous_;
};

struct Publication : std::enable_shared_from_this<Publication> {
  Core* core = nullptr;
  std::string serviceType;
  std::string instanceName;
  std::uint16_t port = 0;
  // The latest record asked for: every registration uses it.
  std::optional<TxtRecord> txt;
  AvahiEntryGroup* group = nullptr;
  AvahiTimeout* retry = nullptr;
  // The daemon refused the name or type: nothing more is tried.
  bool refused = false;
  bool collisionLogged = false;
  bool stopped = false;
};

// One instance seen on one interface and protocol.
struct Sighting {
  // Valid while `resolver` is set: a sighting taken out of its browse has none.
  Browse* browse = nullptr;
  AvahiServiceResolver* resolver = nullptr;
  // Set by the first answer of the resolver, with `port` and `txt`.
  bool resolved = false;
  std::optional<std::string> host;
  std::uint16_t port = 0;
  std::optional<TxtRecord> txt;
};

// (name, type, domain, interface, protocol): the same instance is reported
// once per interface and protocol it is seen on.
using SightingKey = std::tuple<std::string, std::string, std::string, AvahiIfIndex, AvahiProtocol>;

struct Browse : std::enable_shared_from_this<Browse> {
  Core* core = nullptr;
  std::string serviceType;
  ServiceDiscovery::BrowseCallback callback;
  ServiceDiscovery::BrowseStateCallback stateCallback;
  AvahiServiceBrowser* browser = nullptr;
  std::map<SightingKey, std::unique_ptr<Sighting>> sightings;
  std::vector<DiscoveredService> delivered;
  // The state to report, and the one last reported. A state set outside the
  // poll thread is reported from `stateTimer`, on it.
  std::optional<BrowseState> state;
  std::optional<BrowseState> reportedState;
  AvahiTimeout* stateTimer = nullptr;
  bool stopped = false;
};

std::vector<DiscoveredService> currentSet(const Browse& browse) {
  // Keys sort by name, type and domain first, so the sightings of one
  // instance are adjacent and the result comes out sorted by name.
  std::vector<DiscoveredService> out;
  // Whether out.back() shows a resolved sighting yet.
  bool shown = false;
  for (const auto& [key, sighting] : browse.sightings) {
    const auto& [name, type, domain, interface, protocol] = key;
    if (out.empty() || out.back().instanceName != name || out.back().serviceType != type ||
        out.back().domain != domain) {
      out.push_back(DiscoveredService{.instanceName = name, .serviceType = type, .domain = domain});
      shown = false;
    }
    // An instance shows the port and TXT record of the first sighting that
    // resolved to an IPv4 address, else of the first that resolved at all.
    DiscoveredService& service = out.back();
    if (!sighting->resolved || service.host || (shown && !sighting->host)) continue;
    service.host = sighting->host;
    service.port = sighting->port;
    service.txt = sighting->txt;
    shown = true;
  }
  return out;
}

// Reports the set when it differs from the one last reported. Must be the
// last thing a callback does with `browse`: the receiver may stop it.
void deliver(Browse& browse) {
  if (browse.stopped) return;
  auto results = currentSet(browse);
  if (results == browse.delivered) return;
  browse.delivered = results;
  // A copy, so that a receiver that ends the browse does not destroy the
  // function it is running in.
  auto callback = browse.callback;
  if (callback) callback(results);
}

// Reports the browse's state when it differs from the one last reported.
// On the poll thread only; the same rule as `deliver`.
void deliverState(Browse& browse) {
  if (browse.stopped || !browse.state || browse.state == browse.reportedState) return;
  browse.reportedState = browse.state;
  auto callback = browse.stateCallback;
  if (callback) callback(*browse.state, false);
}

void onStateTimer(AvahiTimeout* timeout, void* userdata) {
  auto* browse = static_cast<Browse*>(userdata);
  InCallback inCallback(browse->core);
  browse->core->api()->timeout_free(timeout);
  browse->stateTimer = nullptr;
  // Freed when the browse stops, so the browse is still held here.
  auto keep = browse->shared_from_this();
  deliverState(*browse);
}

void onClient(AvahiClient* client, AvahiClientState state, void* userdata) {
  auto* core = static_cast<Core*>(userdata);
  InCallback inCallback(core);
  core->clientChanged(client, state);
}

void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
  auto* publication = static_cast<Publication*>(userdata);
  InCallback inCallback(publication->core);
  if (publication->stopped || publication->group != group) return;
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      publication->collisionLogged = false;
      logger().info("Advertising {} as {} on port {}",
                    {pub(publication->serviceType), priv(publication->instanceName), pub(publication->port)});
      break;
    case AVAHI_ENTRY_GROUP_COLLISION:
      if (!publication->collisionLogged) {
        logger().error("Advertised name of {} is held by another service on the network; trying again every {} s",
                       {pub(publication->serviceType), pub(publication->core->options.collisionRetrySeconds)});
      }
      publication->collisionLogged = true;
      avahi_entry_group_reset(group);
      publication->core->retryLater(*publication);
      break;
    case AVAHI_ENTRY_GROUP_FAILURE:
      logger().error("Advertising {} failed: {}",
                     {pub(publication->serviceType),
                      pub(avahiError(avahi_client_errno(avahi_entry_group_get_client(group))))});
      break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
      break;
  }
}

void onRetry(AvahiTimeout* timeout, void* userdata) {
  auto* publication = static_cast<Publication*>(userdata);
  Core* core = publication->core;
  InCallback inCallback(core);
  core->api()->timeout_free(timeout);
  publication->retry = nullptr;
  for (const auto& held : core->publications) {
    if (held.get() == publication) {
      core->advertise(held);
      break;
    }
  }
}

void onReap(AvahiTimeout* timeout, void* userdata) {
  auto* core = static_cast<Core*>(userdata);
  InCallback inCallback(core);
  core->api()->timeout_free(timeout);
  core->reaper = nullptr;
  core->reap();
}

void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
               const char*, const char*, const char*, const AvahiAddress* address, std::uint16_t port,
               AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
  auto* sighting = static_cast<Sighting*>(userdata);
  if (sighting->resolver != resolver) return;
  Browse& browse = *sighting->browse;
  InCallback inCallback(browse.core);
  if (browse.stopped) return;
  // Kept while the receiver may stop the browse.
  auto keep = browse.shared_from_this();
  if (event == AVAHI_RESOLVER_FOUND) {
    // Kept open: it reports again when the address or port changes.
    if (address != nullptr && address->proto == AVAHI_PROTO_INET) {
      char text[AVAHI_ADDRESS_STR_MAX] = {};
      avahi_address_snprint(text, sizeof text, address);
      sighting->host = std::string(text);
    } else {
      sighting->host.reset();
    }
    sighting->port = port;
    sighting->txt = txtRecordFromStrings(wireOrder(txt));
    sighting->resolved = true;
  } else {
    // No IPv4 address answered in time: listed without one.
    logger().debug("An instance of {} did not resolve: {}",
                   {pub(browse.serviceType),
                    pub(avahiError(avahi_client_errno(avahi_service_resolver_get_client(resolver))))});
    sighting->resolver = nullptr;
    // Freeing a resolver in its own callback is the library's usual pattern.
    avahi_service_resolver_free(resolver);
  }
  deliver(browse);
}

void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
              const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
  auto* browse = static_cast<Browse*>(userdata);
  Core* core = browse->core;
  InCallback inCallback(core);
  if (browse->stopped || browse->browser != browser) return;
  // Kept while the receiver may stop the browse.
  auto keep = browse->shared_from_this();
  // Any answer but a failure means the daemon is browsing.
  if (event != AVAHI_BROWSER_FAILURE) {
    core->setState(*browse, BrowseState::ready);
    if (browse->stopped) return;
  }
  switch (event) {
    case AVAHI_BROWSER_NEW: {
      SightingKey key{name, type, domain, interface, protocol};
      if (browse->sightings.contains(key)) return;
      auto sighting = std::make_unique<Sighting>();
      sighting->browse = browse;
      // Queried over the protocol it was seen on, for an IPv4 address.
      sighting->resolver = avahi_service_resolver_new(core->client, interface, protocol, name, type, domain,
                                                      AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0), onResolve,
                                                      sighting.get());
      if (sighting->resolver == nullptr) {
        logger().error("Cannot resolve an instance of {}: {}",
                       {pub(browse->serviceType), pub(avahiError(avahi_client_errno(core->client)))});
      }
      browse->sightings.emplace(std::move(key), std::move(sighting));
      deliver(*browse);
      break;
    }
    case AVAHI_BROWSER_REMOVE: {
      auto found = browse->sightings.find(SightingKey{name, type, domain, interface, protocol});
      if (found == browse->sightings.end()) return;
      if (auto* resolver = std::exchange(found->second->resolver, nullptr)) {
        core->bury(resolver, std::shared_ptr<Sighting>(std::move(found->second)));
      }
      browse->sightings.erase(found);
      deliver(*browse);
      break;
    }
    case AVAHI_BROWSER_FAILURE:
      logger().error("Browsing for {} failed: {}",
                     {pub(browse->serviceType), pub(avahiError(avahi_client_errno(core->client)))});
      core->clearBrowse(keep, true);
      deliver(*browse);
      core->setState(*browse, BrowseState::failed);
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
      break;
  }
}

class PublishHandle final : public ServiceDiscovery::Handle {
public:
  PublishHandle(std::weak_ptr<Core> core, std::shared_ptr<Publication> publication)
      : core_(std::move(core)), publication_(std::move(publication)) {}
  ~PublishHandle() override { stop(); }

  void stop() override {
    if (!publication_) return;
    if (auto core = core_.lock()) core->locked([&] { core->endPublication(publication_); });
    publication_.reset();
  }

  void updateTxt(std::optional<TxtRecord> txt) override {
    if (!publication_) return;
    if (auto core = core_.lock()) core->locked([&] { core->replaceTxt(publication_, std::move(txt)); });
  }

private:
  std::weak_ptr<Core> core_;
  std::shared_ptr<Publication> publication_;
};

class BrowseHandle final : public ServiceDiscovery::Handle {
public:
  BrowseHandle(std::weak_ptr<Core> core, std::shared_ptr<Browse> browse)
      : core_(std::move(core)), browse_(std::move(browse)) {}
  ~BrowseHandle() override { stop(); }

  void stop() override {
    if (!browse_) return;
    if (auto core = core_.lock()) core->locked([&] { core->endBrowse(browse_); });
    browse_.reset();
  }

  void updateTxt(std::optional<TxtRecord>) override {}

private:
  std::weak_ptr<Core> core_;
  std::shared_ptr<Browse> browse_;
};

}  // namespace

bool Core::onPollThread() const { return tlCallbackCore == this; }

template <typename Work>
bool Core::locked(Work&& work) {
  if (onPollThread()) {
    work();
    return true;
  }
  std::lock_guard life(lifeMutex);
  if (shutDown) return false;
  avahi_threaded_poll_lock(poll);
  work();
  avahi_threaded_poll_unlock(poll);
  return true;
}

void Core::clientChanged(AvahiClient* changed, AvahiClientState state) {
  // The first call comes from within avahi_client_new, before it returned.
  client = changed;
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      running = true;
      for (const auto& publication : std::vector(publications)) advertise(publication);
      for (const auto& browse : std::vector(browses)) {
        if (browse->browser != nullptr) {
          // Kept through the host name's registration: browsing again.
          setState(*browse, BrowseState::ready);
        } else {
          // Ready once the daemon answers it.
          startBrowser(browse);
        }
      }
      break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
      // The host name is being (re)established: advertisements and new
      // browses wait for it.
      running = false;
      for (const auto& publication : publications) {
        if (publication->group != nullptr) avahi_entry_group_reset(publication->group);
      }
      setEveryState(BrowseState::waiting);
      break;
    case AVAHI_CLIENT_CONNECTING:
      if (running) logger().notice("Lost the Avahi daemon; waiting for it to return");
      running = false;
      dropAll();
      setEveryState(BrowseState::waiting);
      break;
    case AVAHI_CLIENT_FAILURE: {
      int error = avahi_client_errno(changed);
      running = false;
      dropAll();
      if (error == AVAHI_ERR_DISCONNECTED) {
        logger().notice("Lost the Avahi daemon; waiting for it to return");
        setEveryState(BrowseState::waiting);
        reconnect();
      } else {
        logger().error("Avahi client failed: {}", {pub(avahiError(error))});
        setEveryState(BrowseState::failed);
      }
      break;
    }
  }
}

void Core::reconnect() {
  reap();
  avahi_client_free(client);
  client = nullptr;
  int error = 0;
  // Waits for the daemon to appear and reports S_RUNNING then.
  AvahiClient* fresh = avahi_client_new(api(), AVAHI_CLIENT_NO_FAIL, onClient, this, &error);
  if (fresh == nullptr) {
    logger().error("Cannot reconnect to the Avahi daemon: {}", {pub(avahiError(error))});
  }
  client = fresh;
}

void Core::dropAll() {
  for (const auto& publication : publications) {
    if (publication->group != nullptr) bury(publication->group, publication);
    publication->group = nullptr;
    if (publication->retry != nullptr) api()->timeout_free(publication->retry);
    publication->retry = nullptr;
  }
  for (const auto& browse : std::vector(browses)) {
    clearBrowse(browse, true);
    deliver(*browse);
  }
}

void Core::advertise(const std::shared_ptr<Publication>& publication) {
  if (!running || client == nullptr || publication->stopped || publication->refused || publication->retry != nullptr)
    return;
  if (publication->group == nullptr) {
    publication->group = avahi_entry_group_new(client, onGroup, publication.get());
    if (publication->group == nullptr) {
      logger().error("Cannot advertise {}: {}", {pub(publication->serviceType), pub(avahiError(avahi_client_errno(client)))});
      return;
    }
  }
  if (!avahi_entry_group_is_empty(publication->group)) return;
  TxtStrings txt(txtStrings(publication->txt));
  int result = avahi_entry_group_add_service_strlst(publication->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                    static_cast<AvahiPublishFlags>(0), publication->instanceName.c_str(),
                                                    publication->serviceType.c_str(), nullptr, nullptr,
                                                    publication->port, txt.get());
  if (result == AVAHI_ERR_COLLISION) {
    // Logged once per advertisement; the retries that follow stay quiet.
    if (!publication->collisionLogged) {
      logger().error("Advertised name of {} is held by another service of this machine; trying again every {} s",
                     {pub(publication->serviceType), pub(options.collisionRetrySeconds)});
    }
    publication->collisionLogged = true;
    retryLater(*publication);
    return;
  }
  if (result < 0) {
    logger().error("Cannot advertise {} as {}: {}",
                   {pub(publication->serviceType), priv(publication->instanceName), pub(avahiError(result))});
    publication->refused = true;
    return;
  }
  result = avahi_entry_group_commit(publication->group);
  if (result < 0) logger().error("Cannot advertise {}: {}", {pub(publication->serviceType), pub(avahiError(result))});
}

void Core::replaceTxt(const std::shared_ptr<Publication>& publication, std::optional<TxtRecord> txt) {
  if (publication->stopped) return;
  if (txt) {
    if (auto problem = txtRecordProblem(*txt); !problem.empty()) {
      logger().error("Cannot advertise {} with the new TXT record, keeping the one before: {}",
                     {pub(publication->serviceType), pub(problem)});
      return;
    }
  }
  publication->txt = std::move(txt);
  // Not registered now (waiting for the daemon, a collision retry or a
  // refusal): the next registration carries the new record.
  if (!running || client == nullptr || publication->group == nullptr ||
      avahi_entry_group_is_empty(publication->group)) {
    return;
  }
  TxtStrings strings(txtStrings(publication->txt));
  int result = avahi_entry_group_update_service_txt_strlst(
      publication->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
      publication->instanceName.c_str(), publication->serviceType.c_str(), nullptr, strings.get());
  if (result < 0) {
    // Registered afresh, with the new record.
    logger().error("Cannot update the TXT record of {}: {}; advertising it again",
                   {pub(publication->serviceType), pub(avahiError(result))});
    avahi_entry_group_reset(publication->group);
    advertise(publication);
  }
}

void Core::retryLater(Publication& publication) {
  if (publication.retry != nullptr) return;
  timeval when{};
  auto milliseconds = static_cast<unsigned>(std::lround(std::max(0.0, options.collisionRetrySeconds) * 1000.0));
  avahi_elapse_time(&when, milliseconds, 0);
  publication.retry = api()->timeout_new(api(), &when, onRetry, &publication);
}

void Core::endPublication(const std::shared_ptr<Publication>& publication) {
  if (publication->stopped) return;
  publication->stopped = true;
  if (publication->group != nullptr) {
    if (onPollThread()) {
      bury(publication->group, publication);
    } else {
      avahi_entry_group_free(publication->group);
    }
    publication->group = nullptr;
  }
  if (publication->retry != nullptr) api()->timeout_free(publication->retry);
  publication->retry = nullptr;
  std::erase(publications, publication);
}

void Core::startBrowser(const std::shared_ptr<Browse>& browse) {
  if (!running || client == nullptr || browse->stopped || browse->browser != nullptr) return;
  browse->browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, browse->serviceType.c_str(),
                                              nullptr, static_cast<AvahiLookupFlags>(0), onBrowse, browse.get());
  if (browse->browser == nullptr) {
    logger().error("Cannot browse for {}: {}", {pub(browse->serviceType), pub(avahiError(avahi_client_errno(client)))});
    // Deferred: this may run within `browse`, before the caller holds its
    // handle.
    setState(*browse, BrowseState::failed, true);
  }
}

void Core::setState(Browse& browse, BrowseState state, bool defer) {
  if (browse.stopped) return;
  browse.state = state;
  if (onPollThread() && !defer) {
    deliverState(browse);
    return;
  }
  if (browse.stateTimer != nullptr) return;
  timeval now{};
  browse.stateTimer = api()->timeout_new(api(), avahi_elapse_time(&now, 0, 0), onStateTimer, &browse);
}

void Core::setEveryState(BrowseState state) {
  for (const auto& browse : std::vector(browses)) setState(*browse, state);
}

void Core::clearBrowse(const std::shared_ptr<Browse>& browse, bool fromCallback) {
  for (auto& [key, sighting] : browse->sightings) {
    auto* resolver = std::exchange(sighting->resolver, nullptr);
    if (resolver == nullptr) continue;
    if (fromCallback) {
      bury(resolver, std::shared_ptr<Sighting>(std::move(sighting)));
    } else {
      avahi_service_resolver_free(resolver);
    }
  }
  browse->sightings.clear();
  if (auto* browser = std::exchange(browse->browser, nullptr)) {
    if (fromCallback) {
      bury(browser, browse);
    } else {
      avahi_service_browser_free(browser);
    }
  }
}

void Core::endBrowse(const std::shared_ptr<Browse>& browse) {
  if (browse->stopped) return;
  browse->stopped = true;
  clearBrowse(browse, onPollThread());
  if (browse->stateTimer != nullptr) api()->timeout_free(browse->stateTimer);
  browse->stateTimer = nullptr;
  std::erase(browses, browse);
}

void Core::bury(AvahiServiceBrowser* browser, std::shared_ptr<void> userdata) {
  deadBrowsers.emplace_back(browser, std::move(userdata));
  scheduleReap();
}

void Core::bury(AvahiServiceResolver* resolver, std::shared_ptr<void> userdata) {
  deadResolvers.emplace_back(resolver, std::move(userdata));
  scheduleReap();
}

void Core::bury(AvahiEntryGroup* group, std::shared_ptr<void> userdata) {
  deadGroups.emplace_back(group, std::move(userdata));
  scheduleReap();
}

void Core::scheduleReap() {
  if (reaper != nullptr) return;
  timeval now{};
  reaper = api()->timeout_new(api(), avahi_elapse_time(&now, 0, 0), onReap, this);
}

void Core::reap() {
  // Freed first, so that no callback reaches the records released after.
  for (auto& [resolver, userdata] : std::exchange(deadResolvers, {})) avahi_service_resolver_free(resolver);
  for (auto& [browser, userdata] : std::exchange(deadBrowsers, {})) avahi_service_browser_free(browser);
  for (auto& [group, userdata] : std::exchange(deadGroups, {})) avahi_entry_group_free(group);
}

void Core::shutdown() {
  if (onPollThread()) {
    // Joining would wait for this very callback: end the thread and leave
    // the rest allocated rather than free what is in use.
    logger().fault("Service discovery destroyed from within its own callback");
    std::lock_guard life(lifeMutex);
    shutDown = true;
    avahi_threaded_poll_quit(poll);
    return;
  }
  std::lock_guard life(lifeMutex);
  if (shutDown) return;
  shutDown = true;
  avahi_threaded_poll_stop(poll);
  for (const auto& publication : publications) publication->stopped = true;
  for (const auto& browse : browses) browse->stopped = true;
  reap();
  if (client != nullptr) avahi_client_free(client);
  client = nullptr;
  for (const auto& publication : publications) {
    if (publication->retry != nullptr) api()->timeout_free(publication->retry);
    publication->retry = nullptr;
    publication->group = nullptr;
  }
  for (const auto& browse : browses) {
    for (auto& [key, sighting] : browse->sightings) sighting->resolver = nullptr;
    browse->browser = nullptr;
    if (browse->stateTimer != nullptr) api()->timeout_free(browse->stateTimer);
    browse->stateTimer = nullptr;
  }
  if (reaper != nullptr) api()->timeout_free(reaper);
  reaper = nullptr;
  publications.clear();
  browses.clear();
  avahi_threaded_poll_free(poll);
  poll = nullptr;
}

ServiceDiscoveryAvahi::ServiceDiscoveryAvahi(std::shared_ptr<Core> core) : core_(std::move(core)) {}

ServiceDiscoveryAvahi::~ServiceDiscoveryAvahi() { core_->shutdown(); }

std::unique_ptr<ServiceDiscovery::Handle> ServiceDiscoveryAvahi::publish(std::string_view serviceType,
                                                                        std::string_view instanceName,
                                                                        std::uint16_t port,
                                                                        std::optional<TxtRecord> txt) {
  if (txt) {
    if (auto problem = txtRecordProblem(*txt); !problem.empty()) {
      logger().error("Cannot advertise {} as {} with its TXT record: {}",
                     {pub(serviceType), priv(instanceName), pub(problem)});
      return std::make_unique<PublishHandle>(core_, nullptr);
    }
  }
  auto publication = std::make_shared<Publication>();
  publication->core = core_.get();
  publication->serviceType = std::string(serviceType);
  publication->instanceName = std::string(instanceName);
  publication->port = port;
  publication->txt = std::move(txt);
  if (!core_->locked([&] {
        core_->publications.push_back(publication);
        core_->advertise(publication);
      })) {
    publication->stopped = true;
  }
  return std::make_unique<PublishHandle>(core_, std::move(publication));
}

std::unique_ptr<ServiceDiscovery::Handle> ServiceDiscoveryAvahi::browse(std::string_view serviceType,
                                                                       BrowseCallback results,
                                                                       BrowseStateCallback state) {
  auto browse = std::make_shared<Browse>();
  browse->core = core_.get();
  browse->serviceType = std::string(serviceType);
  browse->callback = std::move(results);
  browse->stateCallback = std::move(state);
  if (!core_->locked([&] {
        core_->browses.push_back(browse);
        core_->startBrowser(browse);
      })) {
    browse->stopped = true;
  }
  return std::make_unique<BrowseHandle>(core_, std::move(browse));
}

std::string txtRecordProblem(const TxtRecord& txt) {
  // One length byte in front of each string on the wire.
  constexpr std::size_t kMaxString = 255;
  for (const auto& [key, value] : txt) {
    if (key.empty()) return "an entry has an empty key";
    if (key.find('=') != std::string::npos) return "the key \"" + key + "\" holds \"=\"";
    if (key.size() + 1 + value.size() > kMaxString) {
      return "the entry \"" + key + "\" is " + std::to_string(key.size() + 1 + value.size()) +
             " bytes as \"key=value\", more than the 255 a TXT string holds";
    }
  }
  return {};
}

std::optional<TxtRecord> txtRecordFromStrings(const std::vector<std::string>& strings) {
  TxtRecord record;
  for (const auto& string : strings) {
    const auto equals = string.find('=');
    std::string key = string.substr(0, equals);
    // Without a key the string means nothing; DNS-SD says to ignore it.
    if (key.empty()) continue;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::string value = equals == std::string::npos ? std::string() : string.substr(equals + 1);
    // The first string with a key is the one that counts.
    record.emplace(std::move(key), std::move(value));
  }
  if (record.empty()) return std::nullopt;
  return record;
}

std::unique_ptr<ServiceDiscovery> makeServiceDiscoveryAvahi(const ServiceDiscoveryAvahi::Options& options) {
  auto core = std::make_shared<Core>();
  core->options = options;
  core->poll = avahi_threaded_poll_new();
  if (core->poll == nullptr) {
    logger().error("Service discovery unavailable: cannot make the Avahi event loop");
    return nullptr;
  }
  int error = 0;
  // NO_FAIL keeps the client waiting through a later daemon restart; a
  // daemon that is not there now makes the backend unavailable.
  AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(core->poll), AVAHI_CLIENT_NO_FAIL, onClient,
                                         core.get(), &error);
  if (client == nullptr || avahi_client_get_state(client) == AVAHI_CLIENT_CONNECTING) {
    logger().error("Service discovery unavailable: the Avahi daemon cannot be reached ({})",
                   {pub(client == nullptr ? avahiError(error) : std::string("daemon not running"))});
    if (client != nullptr) avahi_client_free(client);
    avahi_threaded_poll_free(core->poll);
    core->poll = nullptr;
    return nullptr;
  }
  core->client = client;
  if (avahi_threaded_poll_start(core->poll) < 0) {
    logger().error("Service discovery unavailable: cannot start the Avahi event loop thread");
    avahi_client_free(client);
    avahi_threaded_poll_free(core->poll);
    core->poll = nullptr;
    return nullptr;
  }
  return std::unique_ptr<ServiceDiscovery>(new ServiceDiscoveryAvahi(std::move(core)));
}

}  // namespace quandrel::platform
