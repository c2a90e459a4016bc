#include "engine/pointer/source_key_repeat.h"

#include <algorithm>
#include <cmath>

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

namespace {
constexpr std::uint32_t kKeyDown = 10;
constexpr std::uint32_t kKeyUp = 11;
constexpr std::uint32_t kFlagsChanged = 12;
}  // namespace

SourceKeyRepeat SourceKeyRepeat::fromTicks(std::optional<double> initialTicks, std::optional<double> repeatTicks) {
  SourceKeyRepeat record;
  record.delay = initialTicks.value_or(kDefaultInitialTicks) / kTicksPerSecond;
  record.interval = repeatTicks.value_or(kDefaultRepeatTicks) / kTicksPerSecond;
  return record;
}

SourceKeyRepeat SourceKeyRepeat::fromMilliseconds(double delayMs, double intervalMs) {
  SourceKeyRepeat record;
  record.delay = delayMs / 1000;
  record.interval = intervalMs / 1000;
  return record;
}

bool SourceKeyRepeat::accept(const InputPacket& input, double now) {
  switch (input.type) {
    case kFlagsChanged:
      if (packet) packet->flags = input.flags;
      return true;
    case kKeyUp:
      held.erase(input.key);
      if (packet && packet->key == input.key) {
        packet.reset();
        deadline.reset();
      }
      return true;
    case kKeyDown: {
      if (input.repeatKey) return false;
      if (!held.insert(input.key).second) return false;
      if (NativeInputCodec::modifierMask(input.key)) return true;
      packet = input;
      const bool usable = std::isfinite(delay) && delay >= 0 && delay < kMaximumDelay && std::isfinite(interval) &&
                          interval > 0;
      if (usable) {
        deadline = now + delay;
      } else {
        deadline.reset();
      }
      return true;
    }
    default:
      return true;
  }
}

std::optional<InputPacket> SourceKeyRepeat::next(double now) {
  if (!deadline || now < *deadline) return std::nullopt;
  if (!packet || !held.contains(packet->key)) return std::nullopt;
  deadline = now + std::max(interval, kMinimumInterval);
  InputPacket repeat = *packet;
  repeat.repeatKey = true;
  return repeat;
}

void SourceKeyRepeat::reset() {
  held.clear();
  packet.reset();
  deadline.reset();
}

}  // namespace quandrel
