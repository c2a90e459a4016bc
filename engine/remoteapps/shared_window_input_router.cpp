#include "engine/remoteapps/shared_window_input_router.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quandrel {

namespace {

// How far beyond its window a point may lie, in window sizes.
constexpr double kFarthestBeyond = 4;

// Event type numbers of the input packet.
constexpr std::uint32_t kLeftDown = 1, kLeftUp = 2, kRightDown = 3, kRightUp = 4, kMoved = 5, kLeftDragged = 6,
                        kRightDragged = 7, kScroll = 22, kOtherDown = 25, kOtherUp = 26, kOtherDragged = 27;

}  // namespace

std::shared_ptr<SharedWindowInputRouter> SharedWindowInputRouter::make(Services services) {
  return std::shared_ptr<SharedWindowInputRouter>(new SharedWindowInputRouter(std::move(services)));
}

bool SharedWindowInputRouter::isFocusExempt(std::uint32_t type) {
  switch (type) {
    case kLeftDown:
    case kLeftUp:
    case kRightDown:
    case kRightUp:
    case kMoved:
    case kLeftDragged:
    case kRightDragged:
    case kScroll:
    case kOtherDown:
    case kOtherUp:
    case kOtherDragged:
      return true;
    default:
      return false;
  }
}

// Releases are left out: whatever lies under them, the button held under
// the lease comes up.
bool SharedWindowInputRouter::isHitTested(std::uint32_t type) {
  return isFocusExempt(type) && type != kLeftUp && type != kRightUp && type != kOtherUp;
}

// A key's point is of no account (it is clamped into the window); a
// pointer event's may lie beyond the window, within kFarthestBeyond of its
// sizes.
std::optional<InputPacket> SharedWindowInputRouter::mapInto(const RemoteApplicationWindow& window,
                                                            const InputPacket& packet) {
  InputPacket asked = packet;
  if (!isFocusExempt(asked.type)) {
    asked.x = std::clamp(asked.x, 0.0, 1.0);
    asked.y = std::clamp(asked.y, 0.0, 1.0);
  }
  if (const auto mapped = window.map(asked)) return mapped;
  if (!(std::abs(asked.x) <= kFarthestBeyond && std::abs(asked.y) <= kFarthestBeyond)) return std::nullopt;
  InputPacket inside = asked;
  inside.x = std::clamp(asked.x, 0.0, 1.0);
  inside.y = std::clamp(asked.y, 0.0, 1.0);
  auto mapped = window.map(inside);
  if (!mapped) return std::nullopt;
  mapped->x = window.bounds.x + asked.x * std::max(window.bounds.width - 1, 0.0);
  mapped->y = window.bounds.y + asked.y * std::max(window.bounds.height - 1, 0.0);
  return mapped;
}

WireMessage SharedWindowInputRouter::route(WireMessage validated, bool foreign) {
  if (!foreign || !validated.input || !isHitTested(validated.input->type)) return validated;
  return WireMessage(WireCommand::controlHeartbeat, validated.epoch, validated.sequence, std::nullopt, validated.lease);
}

bool SharedWindowInputRouter::submit(WireMessage message, const RemoteApplicationWindow& window, Timing timing,
                                     std::function<bool()> isCurrent, Completion completion) {
  Uuid generation;
  {
    std::lock_guard lock(mutex_);
    if (pending_ >= kLimit) return false;
    ++pending_;
    generation = generation_;
  }
  const double submitted = services_.now();
  const std::weak_ptr<SharedWindowInputRouter> weak = weak_from_this();
  services_.worker.async([weak, generation, submitted, message = std::move(message), window, timing = std::move(timing),
                          isCurrent = std::move(isCurrent), completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    if (!self->generationIs(generation)) return self->finish();
    const double started = self->services_.now();
    Checked result;
    if (started - submitted < kMaximumAge) result = self->check(message, window);
    const double checked = timing ? self->services_.now() : started;
    self->deliver(generation, submitted, started, checked, timing, isCurrent, completion, std::move(result));
  });
  return true;
}

// On the worker.
SharedWindowInputRouter::Checked SharedWindowInputRouter::check(const WireMessage& message,
                                                                const RemoteApplicationWindow& window) const {
  if (!message.input) return Checked{message};
  const auto& windows = *services_.windows;
  const auto target = windows.inputTarget(window);
  if (!target.current) return {};
  const auto& current = target.current;
  const auto mapped = mapInto(*current, *message.input);
  if (!mapped) return {};
  if (!isFocusExempt(mapped->type) && !target.holdsKeyboard) return {};
  // Beyond the window only the window's own menus and popups take the
  // pointer (a long menu that a viewer shows whole).
  const auto within = current->map(*message.input);
  if (!within && !windows.popupAt(*current, mapped->x, mapped->y)) return {};
  Checked result;
  result.frontmost = target.frontmost;
  if (within && isHitTested(mapped->type)) {
    const auto hit = windows.windowAt(mapped->x, mapped->y);
    result.foreign = !hit || (*hit != current->id && !windows.belongsToApplication(*hit, current->bundleID));
  }
  result.message = message;
  result.message->input = *mapped;
  return result;
}

// On the worker, right after the check.
void SharedWindowInputRouter::deliver(const Uuid& generation, double submitted, double started, double checked,
                                      const Timing& timing, const std::function<bool()>& isCurrent,
                                      const Completion& completion, Checked result) {
  if (generationIs(generation)) {
    if (timing) {
      const double delivered = services_.now();
      const double wait = std::max(0.0, delivered - checked);
      timing((started - submitted) * 1000, (checked - started) * 1000, std::isnan(wait) ? 0 : wait * 1000);
    }
    if (services_.now() >= submitted + kMaximumAge) result.message.reset();
    if (!isCurrent || isCurrent()) {
      if (result.message && result.message->input && !result.frontmost) result.message.reset();
      if (result.message) result.message = route(std::move(*result.message), result.foreign);
      completion(std::move(result.message));
    }
  }
  finish();
}

bool SharedWindowInputRouter::generationIs(const Uuid& generation) const {
  std::lock_guard lock(mutex_);
  return generation_ == generation;
}

void SharedWindowInputRouter::finish() {
  std::lock_guard lock(mutex_);
  --pending_;
}

void SharedWindowInputRouter::cancelPending() {
  std::lock_guard lock(mutex_);
  generation_ = Uuid::random();
}

std::int64_t SharedWindowInputRouter::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

}  // namespace quandrel
