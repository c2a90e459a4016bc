// fuzz-links: quandrel_wire quandrel_core quandrel_runtime
// Reliable input delivery driven by arbitrary input. The input is a list of
// operations; each begins with one byte that picks it:
//   0: a packet for the receiver: a length byte, then that many bytes decoded
//      as a binary input packet (only what decodes is offered)
//   1: a numbered message for the receiver, its number one byte relative to
//      the receiver's last released number (so gaps, duplicates and
//      out-of-window numbers all occur)
//   2: a message for the sender to enqueue
//   3: an acknowledgement for the sender: eight bytes of delivery number
//   4: an acknowledgement relative to the sender's last number (one byte)
//   5: the sender's timer: act at its reported deadline
//   6: the clock moves on by one byte of milliseconds, then resend what is due
// The receiver must release each number exactly once and in order; the
// sender must keep its numbers, limits and deadlines consistent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "engine/wire/binary_input.h"
#include "engine/wire/input_delivery_receiver.h"
#include "engine/wire/input_delivery_sender.h"
#include "runtime/error.h"

namespace quandrel {
namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const Uuid kEpoch = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");
const Uuid kLease = *Uuid::fromString("10203040-5060-7080-90A0-B0C0D0E0F000");

class Driver {
public:
  void offer(BinaryInput::Envelope envelope) {
    const std::uint64_t before = receiver_.last();
    const std::optional<WireMessage> message = envelope.message;
    const std::uint64_t delivery = envelope.delivery;
    std::vector<WireMessage> released;
    try {
      released = receiver_.accept(std::move(envelope));
    } catch (const Error<BinaryInputError>& e) {
      check(e.code() == BinaryInputError::malformed ? !message : delivery - before > InputDeliveryReceiver::kReceiveWindow);
      check(receiver_.last() == before);
      return;
    }
    check(message.has_value());
    if (delivery > before) firstCopies_.try_emplace(delivery, *message);
    check(receiver_.last() == before + released.size());
    for (std::size_t i = 0; i < released.size(); ++i) {
      auto expected = firstCopies_.find(before + 1 + i);
      check(expected != firstCopies_.end() && expected->second == released[i]);
      firstCopies_.erase(expected);
    }
    check(receiver_.waiting().size() == firstCopies_.size());
    check(receiver_.waiting().size() <= InputDeliveryReceiver::kReceiveWindow);
    for (const auto& [number, waiting] : receiver_.waiting()) {
      check(number > receiver_.last() + 1 && number - receiver_.last() <= InputDeliveryReceiver::kReceiveWindow);
    }
  }

  void enqueue(std::uint64_t tag) {
    const std::uint64_t before = sender_.sequence();
    const std::size_t pendingBefore = sender_.pending().size();
    try {
      const Bytes packet = sender_.enqueue(
          WireMessage(WireCommand::controlHeartbeat, kEpoch, tag + 1, std::nullopt, kLease), kEpoch, now_);
      check(BinaryInput::decode(packet).delivery == before + 1);
    } catch (const Error<BinaryInputError>& e) {
      check(e.code() == BinaryInputError::overflow && pendingBefore == InputDeliverySender::kPendingLimit);
      check(sender_.sequence() == before && sender_.pending().size() == pendingBefore);
      return;
    }
    check(sender_.sequence() == before + 1 && sender_.pending().size() == pendingBefore + 1);
  }

  void acknowledge(std::uint64_t delivery) {
    const auto before = sender_.pending();
    try {
      sender_.acknowledge(delivery);
    } catch (const Error<BinaryInputError>& e) {
      check(e.code() == BinaryInputError::malformed && (delivery == 0 || delivery > sender_.sequence()));
      check(sender_.pending() == before);
      return;
    }
    check(delivery >= 1 && delivery <= sender_.sequence());
    check(sender_.pending().empty() || sender_.pending().begin()->first > delivery);
    for (const auto& [number, entry] : before) check((number <= delivery) != sender_.pending().contains(number));
  }

  void acknowledgeRelative(std::uint8_t back) {
    const std::uint64_t sequence = sender_.sequence();
    acknowledge(back >= 128 ? sequence + (back - 128) : sequence - std::min<std::uint64_t>(back, sequence));
  }

  // The transport's retry timer on the datagram route.
  void timer() {
    const std::optional<double> deadline = sender_.nextActionDeadline(true);
    check(deadline.has_value() == !sender_.pending().empty());
    check(sender_.nextActionDeadline(false).has_value() == deadline.has_value());
    if (!deadline) return;
    now_ = std::max(now_, *deadline);
    if (sender_.needsFallback(now_)) {
      check(sender_.retransmit(now_, true).size() == sender_.pending().size());
      return;
    }
    resend(/*mustFind=*/true);
  }

  void advance(std::uint8_t milliseconds) {
    now_ += milliseconds / 1000.0;
    resend(/*mustFind=*/false);
  }

  std::uint64_t receiverLast() const { return receiver_.last(); }

private:
  void resend(bool mustFind) {
    const std::vector<Bytes> due = sender_.retransmit(now_, false);
    check(!mustFind || !due.empty());
    std::uint64_t previous = 0;
    for (const Bytes& packet : due) {
      const std::uint64_t delivery = BinaryInput::decode(packet).delivery;
      check(delivery > previous && sender_.pending().at(delivery).lastSent == now_);
      previous = delivery;
    }
  }

  InputDeliveryReceiver receiver_;
  InputDeliverySender sender_;
  std::map<std::uint64_t, WireMessage> firstCopies_;  // what the receiver must release, by number
  double now_ = 0;
};

}  // namespace
}  // namespace quandrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  Driver driver;
  std::size_t at = 0;
  const auto next = [&]() -> std::optional<std::uint8_t> {
    if (at >= size) return std::nullopt;
    return data[at++];
  };
  while (auto op = next()) {
    switch (*op % 7) {
      case 0: {
        const auto length = next();
        if (!length || size - at < *length) return 0;
        const ByteSpan packet(data + at, *length);
        at += *length;
        try {
          driver.offer(BinaryInput::decode(packet));
        } catch (const Error<BinaryInputError>&) {
          // Not a packet; the transport drops it.
        }
        break;
      }
      case 1: {
        const auto relative = next();
        if (!relative) return 0;
        // Half the time a message-less envelope, which the receiver refuses.
        const std::uint64_t delivery = driver.receiverLast() + *relative;
        std::optional<WireMessage> message;
        if (*op & 0x80) {
          message = WireMessage(WireCommand::controlInput, kEpoch, *op + 1u, InputPacket(5), kLease);
          message->input->x = *relative;
        }
        driver.offer({kEpoch, delivery, message});
        break;
      }
      case 2:
        driver.enqueue(*op);
        break;
      case 3: {
        if (size - at < 8) return 0;
        const auto delivery = readU64(ByteSpan(data, size), at);
        at += 8;
        driver.acknowledge(*delivery);
        break;
      }
      case 4: {
        const auto back = next();
        if (!back) return 0;
        driver.acknowledgeRelative(*back);
        break;
      }
      case 5:
        driver.timer();
        break;
      case 6: {
        const auto milliseconds = next();
        if (!milliseconds) return 0;
        driver.advance(*milliseconds);
        break;
      }
    }
  }
  return 0;
}
