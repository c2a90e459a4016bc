#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/transport/local_ipv4_interface.h"
#include "engine/transport/network_path_snapshot.h"
#include "platform/callback_gate.h"
#include "platform/platform.h"
#include "runtime/executor.h"
#include "runtime/uuid.h"

namespace quandrel {

// The one network path monitor of a process, shared by every lane: the
// program makes one and hands it to each lane. While at least one
// subscription exists it runs a single platform watch, reduces each report to
// a NetworkPathSnapshot, drops reports equal to the last snapshot handed out,
// and delivers each new snapshot to every subscriber on that subscriber's
// own executor. When the last subscription ends, the watch is stopped and
// anything it still reports is ignored.
//
// It also keeps this machine's IPv4 interfaces as the last report showed
// them (`localInterfaces`), which is where engines learn this machine's
// addresses.
//
// Threads: `subscribe`, ending a subscription and `localInterfaces` may be
// called from any thread; subscription changes only post their step to the
// observer's queue, where all other state lives, so a delivery never
// overtakes a subscription change posted before it. Handlers run on the
// subscriber's executor, never on the observer's queue.
class SharedNetworkPathObserver : public std::enable_shared_from_this<SharedNetworkPathObserver> {
public:
  using Handler = std::function<void(const NetworkPathSnapshot&)>;

  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.network-path";

  // One subscriber's registration. Destroying it on the subscriber's executor
  // guarantees that its handler never runs again, not even a call already
  // posted; destroyed elsewhere, a call running at that moment finishes. It
  // may outlive the observer.
  class Subscription {
  public:
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

  private:
    friend class SharedNetworkPathObserver;
    Subscription(std::weak_ptr<SharedNetworkPathObserver> observer, Uuid token, platform::CallbackGate gate)
        : observer_(std::move(observer)), token_(token), gate_(std::move(gate)) {}

    std::weak_ptr<SharedNetworkPathObserver> observer_;
    Uuid token_;
    platform::CallbackGate gate_;
  };

  // An observer working on `queue` (which must outlive it), watching through
  // the NetworkPath service that `platform` makes for `queue`. Without one
  // (the platform has none) path changes go unnoticed, as logged.
  static std::shared_ptr<SharedNetworkPathObserver> create(Executor& queue, platform::Platform& platform);

  // Stops a running watch; on the observer's queue for its silence guarantee.
  ~SharedNetworkPathObserver();
  SharedNetworkPathObserver(const SharedNetworkPathObserver&) = delete;
  SharedNetworkPathObserver& operator=(const SharedNetworkPathObserver&) = delete;

  // Registers `handler` to run on `queue` with every new snapshot. A newcomer
  // receives the last snapshot at once when there is one. `queue` must
  // outlive the subscription.
  [[nodiscard]] std::unique_ptr<Subscription> subscribe(Executor& queue, Handler handler);

  // This machine's IPv4 interfaces (each address of each available
  // interface) as the last report showed them; empty before the first. Kept
  // while no watch runs, so a process that needs them current holds a
  // subscription.
  std::vector<LocalIPv4Interface> localInterfaces() const;

  // The snapshot of one platform report: every available interface's name;
  // the names of those whose type the path uses (all interfaces of a used
  // type, not only the one carrying the traffic); satisfied only for the
  // satisfied status.
  static NetworkPathSnapshot snapshot(const platform::NetworkPathUpdate& update);
  // Every IPv4 address of every available interface of one report, with its
  // default-route and physical marks.
  static std::vector<LocalIPv4Interface> localInterfaces(const platform::NetworkPathUpdate& update);

private:
  struct Listener {
    platform::CallbackGate gate;
    std::shared_ptr<const Handler> handler;
  };

  SharedNetworkPathObserver(Executor& queue, platform::Created<platform::NetworkPath> path);

  void unsubscribe(const Uuid& token);
  void subscribeStep(const Uuid& token, platform::CallbackGate gate, Handler handler);
  void unsubscribeStep(const Uuid& token);
  void deliveryStep(std::uint64_t generation, const platform::NetworkPathUpdate& update);
  void startWatch();

  Executor& queue_;
  // Null when the platform has no network path service.
  std::unique_ptr<platform::NetworkPath> path_;
  // Everything below is touched only on `queue_`.
  std::map<Uuid, Listener> listeners_;
  std::optional<NetworkPathSnapshot> last_;
  // Present exactly while a watch runs.
  std::unique_ptr<platform::NetworkPath::Watch> watch_;
  // Identifies the current watch; renewed whenever the watch stops, so a
  // report of a stopped watch is recognised and dropped.
  std::uint64_t generation_ = 0;

  mutable std::mutex interfacesMutex_;
  std::vector<LocalIPv4Interface> interfaces_;
};

}  // namespace quandrel
