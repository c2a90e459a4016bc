#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace quandrel::platform {

// The kind of link an interface is.
enum class InterfaceType { wifi, cellular, wiredEthernet, loopback, other };

struct NetworkInterface {
  std::string name;
  InterfaceType type = InterfaceType::other;

  friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

// One report of this machine's network path, as the platform sees it.
struct NetworkPathUpdate {
  enum class Status {
    satisfied,    // some interface can carry traffic
    unsatisfied,  // no interface can
  };

  Status status = Status::unsatisfied;
  // The interfaces the path can use, in no particular order.
  std::vector<NetworkInterface> availableInterfaces;
  // The interface types the path sends traffic over (those of the interfaces
  // carrying the default route).
  std::vector<InterfaceType> usedTypes;

  bool usesInterfaceType(InterfaceType type) const {
    return std::find(usedTypes.begin(), usedTypes.end(), type) != usedTypes.end();
  }

  friend bool operator==(const NetworkPathUpdate&, const NetworkPathUpdate&) = default;
};

// Watches the machine's network path.
//
// Threads: `start` and `stop` are called from one owning queue (never from the
// callback). The callback runs on the backend's own thread, never on the
// caller's queue: receivers hop to their queue themselves and must not block
// in it. It reports the current path once soon after `start` and again after
// every change (a report may repeat the previous one). Once `stop` returns, the
// callback is not running and never runs again.
class NetworkPath {
public:
  using Callback = std::function<void(const NetworkPathUpdate&)>;

  virtual ~NetworkPath() = default;

  // Begins watching; false (with the reason logged) when the backend cannot
  // watch, and then the callback never runs. Called at most once.
  virtual bool start(Callback callback) = 0;
  // Ends watching. Safe to call more than once, and without a start.
  virtual void stop() = 0;
};

}  // namespace quandrel::platform
