#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/wire/records/input_packet.h"
#include "runtime/uuid.h"

namespace quandrel {

// Holds a paste (the paste key press) bound for a peer that takes the
// clipboard only before a paste, and every input that follows it, until the
// clipboard has reached that peer; then replays the held input in order, or
// runs the owner's failure action. While holding, consecutive pointer moves
// collapse to the newest; at most 128 inputs are held.
//
// Threads: none of its own and no lock. `submit`, the resumed completion
// handling and the owner's `cancel` run on the owner's one serial context;
// the completion handed to `prepare` may be called on any thread, exactly
// once, and only hands work to `resume`.
//
// Lifetime: the owner keeps it in a shared_ptr; a completion that arrives
// after the barrier is gone does nothing.
class ClipboardPasteBarrier : public std::enable_shared_from_this<ClipboardPasteBarrier> {
public:
  static constexpr std::size_t kMaximumHeld = 128;
  // The paste key press: key down of the V key with Command, without Control.
  static constexpr std::uint32_t kKeyDown = 10;
  static constexpr std::uint32_t kMouseMoved = 5;
  static constexpr std::uint16_t kVKey = 9;
  static constexpr std::uint64_t kCommandFlag = 0x100000;
  static constexpr std::uint64_t kControlFlag = 0x40000;

  using Action = std::function<void()>;
  using Completion = std::function<void(bool ready)>;

  // What the owner passes with each packet.
  struct Route {
    Uuid id;                                      // the current input route to the peer
    bool enabled = false;                         // the peer is a paste-sharing peer
    std::function<void(Completion)> prepare;      // pushes the clipboard; completion exactly once
    std::function<void(Action)> resume;           // runs an action later on the owner's context
    std::function<bool()> current;                // input still goes to this route, still paste-sharing
  };

  static bool isPasteKeyPress(const InputPacket& packet);
  static bool isMotion(const InputPacket& packet) { return packet.type == kMouseMoved; }

  // Sends `packet` with `send` now, or holds it (see the class comment).
  // `failed` is what the owner does when the paste cannot be prepared; it is
  // kept from the paste key press that started the hold.
  void submit(const InputPacket& packet, const Route& route, Action send, Action failed);
  // The owner's cancel (its paste-sharing peers changed and the active one
  // left them): drops what is held and runs its failure action.
  void cancel();
  // Drops what is held without the failure action (the owner gave the
  // input route up itself).
  void drop() { pending_.reset(); }

  bool isHolding() const { return pending_.has_value(); }
  std::size_t heldCount() const { return pending_ ? pending_->actions.size() : 0; }

private:
  struct Held {
    bool motion = false;
    Action send;
  };
  struct Pending {
    Uuid token;
    Uuid route;
    Action failed;
    std::function<bool()> current;
    std::vector<Held> actions;
  };

  void complete(const Uuid& token, bool ready);

  std::optional<Pending> pending_;
};

}  // namespace quandrel
