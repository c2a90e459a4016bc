#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/transport/network_path_snapshot.h"
#include "platform/network_path.h"
#include "runtime/executor.h"
#include "runtime/uuid.h"

namespace quandrel {

// The one network path monitor of a process, shared by every lane. While at
// least one subscriber exists it runs a single platform monitor, reduces each
// report to a NetworkPathSnapshot, drops reports equal to the last snapshot
// handed out, and delivers each new snapshot to every subscriber on that
// subscriber's own executor. When the last subscriber leaves, the monitor is
// stopped and anything it still reports is ignored.
//
// Threads: `subscribe` and `unsubscribe` may be called from any thread; they
// only post their step to the observer's queue, where all state lives, so a
// delivery never overtakes a subscription change posted before it. Handlers
// run on the subscriber's executor, never on the observer's queue. A handler
// call already posted is not withdrawn by a later `unsubscribe`: subscribers
// check that the token is still theirs before acting.
class SharedNetworkPathObserver : public std::enable_shared_from_this<SharedNetworkPathObserver> {
public:
  using Handler = std::function<void(const NetworkPathSnapshot&)>;
  // Makes a new platform monitor (nullptr when the platform has none).
  using MonitorFactory = std::function<std::unique_ptr<platform::NetworkPath>()>;

  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.network-path";

  // The process-wide observer, created on first use with its own serial queue
  // labelled kQueueLabel; it lives until the process ends. Its monitors come
  // from the factory given to `setPlatformFactory`.
  static SharedNetworkPathObserver& shared();
  // Installs the platform's monitor factory for `shared()`; the program calls
  // this once at start-up. Monitors started before it get no platform monitor
  // (and subscribers no snapshot).
  static void setPlatformFactory(MonitorFactory factory);

  // An observer working on `queue` (which must outlive it) with monitors from
  // `factory`; for tests and for programs that want their own.
  static std::shared_ptr<SharedNetworkPathObserver> create(Executor& queue, MonitorFactory factory);

  // Stops a running monitor. Must not run on a monitor's callback thread.
  ~SharedNetworkPathObserver();
  SharedNetworkPathObserver(const SharedNetworkPathObserver&) = delete;
  SharedNetworkPathObserver& operator=(const SharedNetworkPathObserver&) = delete;

  // Registers `handler` to run on `queue` with every new snapshot; a token
  // given again replaces its earlier entry. A newcomer receives the last
  // snapshot at once when there is one. `queue` must stay alive until the
  // token is unsubscribed and the handler calls posted to it have run.
  void subscribe(const Uuid& token, Executor& queue, Handler handler);
  // Removes the token (an unknown token changes nothing); the last one leaving
  // stops the monitor and forgets the last snapshot.
  void unsubscribe(const Uuid& token);

  // The snapshot of one platform report: every available interface's name;
  // the names of those whose type the path uses (all interfaces of a used
  // type, not only the one carrying the traffic); satisfied only for the
  // satisfied status.
  static NetworkPathSnapshot snapshot(const platform::NetworkPathUpdate& update);

private:
  struct Listener {
    Executor* queue;
    std::shared_ptr<const Handler> handler;
  };

  SharedNetworkPathObserver(Executor& queue, MonitorFactory factory);

  void subscribeStep(const Uuid& token, Executor& queue, Handler handler);
  void unsubscribeStep(const Uuid& token);
  void deliveryStep(std::uint64_t generation, const NetworkPathSnapshot& snapshot);
  void startMonitor();
  void stopMonitor();

  Executor& queue_;
  const MonitorFactory factory_;
  // Everything below is touched only on `queue_`.
  std::map<Uuid, Listener> listeners_;
  std::optional<NetworkPathSnapshot> last_;
  // Present exactly while a monitor runs.
  std::unique_ptr<platform::NetworkPath> monitor_;
  // Identifies the current monitor run; renewed whenever the monitor stops, so
  // reports of a stopped monitor still in flight are recognised and dropped.
  std::uint64_t generation_ = 0;
};

}  // namespace quandrel
