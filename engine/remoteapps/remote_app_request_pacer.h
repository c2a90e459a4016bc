#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "engine/wire/wire_message.h"
#include "runtime/uuid.h"

namespace quandrel {

// What one peer's catalogue and window-list requests ("appCatalogue",
// "appWindows") may cost the main queue, where each is answered: they are
// coalesced per peer and request (the catalogue; the window list of one
// application), so that at most one of the peer's requests runs at a time
// and at most one waits for each, the newest; and they are paced, a burst of
// kBurst at once and then kRate a second, so that a flood from one peer
// leaves the main queue to other work. An "appUnwatch" of an application
// withdraws its waiting window-list request. A request is never answered
// twice; one that is dropped is one its peer asked for again (or more than
// kMaximumWaiting distinct ones at once).
//
// Threads: `offer` and `withdraw` from any thread (the lane's queue);
// `take` and `forget` on the queue that answers (the main queue). Time is
// passed in (uptime seconds).
class RemoteAppRequestPacer {
public:
  static constexpr std::size_t kBurst = 16;
  static constexpr double kRate = 20;
  // The catalogue and the 16 applications a peer may watch.
  static constexpr std::size_t kMaximumWaiting = 17;

  // Whether a message is a request paced here, and its key.
  static std::optional<std::string> keyOf(const WireMessage& message);

  // Keeps `message` as the peer's waiting request of its key, replacing an
  // older one. True when the peer had nothing waiting and nothing running:
  // the caller then runs `take` for the peer on the answering queue.
  bool offer(const Uuid& peer, const WireMessage& message, double now);
  // Drops the peer's waiting window-list request of `bundle`.
  void withdraw(const Uuid& peer, const std::string& bundle);

  struct Next {
    // The request to answer now; none when nothing may run now.
    std::optional<WireMessage> message;
    // Seconds after which `take` is to run again for the peer (a request
    // waits for its turn); none: nothing waits.
    std::optional<double> again;
  };
  // The peer's next request due at `now`. When nothing waits, the peer is
  // idle again (the next `offer` says so). A request of an earlier
  // connection is handed out too: its answerer drops it by its epoch.
  Next take(const Uuid& peer, double now);

private:
  struct Peer {
    std::deque<std::string> order;
    std::map<std::string, WireMessage> waiting;
    bool busy = false;
    double tokens = kBurst;
    double refilledAt = 0;
  };
  static void refill(Peer& peer, double now);

  std::mutex mutex_;
  std::map<Uuid, Peer> peers_;
};

}  // namespace quandrel
