#include "engine/wire/input_motion_burst.h"

#include <limits>

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

bool InputMotionBurst::eligible(const WireMessage& message) {
  if (message.kind != rawValue(WireCommand::controlInput)) return false;
  if (message.entry || message.inputTiming == true || message.keyboardLayoutID) return false;
  if (!message.epoch || !message.lease || !message.sequence) return false;
  return message.input && message.input->type == NativeInputCodec::kMouseMoved &&
         NativeInputCodec::valid(*message.input);
}

bool InputMotionBurst::compatible(const WireMessage& a, const WireMessage& b) {
  if (!eligible(a) || !eligible(b)) return false;
  if (*a.sequence == std::numeric_limits<std::uint64_t>::max()) return false;
  return *a.epoch == *b.epoch && *a.lease == *b.lease && *b.sequence == *a.sequence + 1 &&
         a.input->flags == b.input->flags;
}

}  // namespace quandrel
