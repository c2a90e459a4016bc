#pragma once

#include <functional>

#include "core/remote_view_frame.h"
#include "engine/wire/wire_message.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// What application sharing uses of the lane it rides on (the remote view
// lane): hooks that see its traffic first, and its JSON send. Application
// sharing opens no lane of its own.
//
// Threads: the hooks run on the lane's queue and must only classify and
// post; `send` may be called from any thread and returns at once, its
// completion running once on any thread.
class RemoteAppLane {
public:
  struct Hooks {
    // Every JSON message; true when taken (the lane's own handling skips it).
    std::function<bool(const Uuid& peer, const WireMessage& message)> message;
    // Every "QDV2" frame record on the stream; true when taken.
    std::function<bool(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data)> frame;
    // Every "QDI1" input packet that carries a message.
    std::function<void(const Uuid& peer, const WireMessage& message)> input;
  };

  virtual ~RemoteAppLane() = default;
  // Installs the hooks, replacing earlier ones. Called once, before the lane
  // starts.
  virtual void install(Hooks hooks) = 0;
  // Sends `message` to `peer` on its current connection (the lane stamps
  // the connection's epoch); `completion` learns whether it reached an open
  // channel.
  virtual void send(WireMessage message, const Uuid& peer, std::function<void(bool sent)> completion) = 0;
  // Sends one binary record (a window's "QDV2" frame) to `peer` on its
  // stream; `completion` as for `send`.
  virtual void sendFrame(Bytes record, const Uuid& peer, std::function<void(bool sent)> completion) = 0;
  // Sends one numbered input message for a shared window ("controlInput",
  // "controlHeartbeat") to `peer` as a binary input envelope on its stream,
  // stamped with the channel's epoch; calls keep their order. Dropped when
  // no channel with a finished hello is open or `sequence` is 0.
  virtual void sendInput(WireMessage message, const Uuid& peer) = 0;
};

}  // namespace quandrel
