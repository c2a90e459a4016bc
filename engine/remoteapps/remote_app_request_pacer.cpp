#include "engine/remoteapps/remote_app_request_pacer.h"

#include <algorithm>

namespace quandrel {

namespace {

constexpr std::string_view kCatalogueKey = "catalogue";
constexpr std::string_view kWindowsKeyPrefix = "windows:";

}  // namespace

std::optional<std::string> RemoteAppRequestPacer::keyOf(const WireMessage& message) {
  const auto command = message.command();
  if (command == WireCommand::appCatalogue) return std::string(kCatalogueKey);
  if (command == WireCommand::appWindows) return std::string(kWindowsKeyPrefix) + message.appBundleID.value_or("");
  return std::nullopt;
}

void RemoteAppRequestPacer::refill(Peer& peer, double now) {
  if (now > peer.refilledAt) peer.tokens = std::min<double>(kBurst, peer.tokens + (now - peer.refilledAt) * kRate);
  peer.refilledAt = std::max(peer.refilledAt, now);
}

bool RemoteAppRequestPacer::offer(const Uuid& peer, const WireMessage& message, double now) {
  const auto key = keyOf(message);
  if (!key) return false;
  std::lock_guard lock(mutex_);
  auto [found, added] = peers_.try_emplace(peer);
  Peer& state = found->second;
  if (added) state.refilledAt = now;
  if (const auto waiting = state.waiting.find(*key); waiting != state.waiting.end()) {
    waiting->second = message;
  } else if (state.waiting.size() < kMaximumWaiting) {
    state.waiting.emplace(*key, message);
    state.order.push_back(*key);
  }
  if (state.busy) return false;
  state.busy = true;
  return true;
}

void RemoteAppRequestPacer::withdraw(const Uuid& peer, const std::string& bundle) {
  std::lock_guard lock(mutex_);
  const auto found = peers_.find(peer);
  if (found == peers_.end()) return;
  const std::string key = std::string(kWindowsKeyPrefix) + bundle;
  if (found->second.waiting.erase(key) > 0) std::erase(found->second.order, key);
}

RemoteAppRequestPacer::Next RemoteAppRequestPacer::take(const Uuid& peer, double now) {
  std::lock_guard lock(mutex_);
  const auto found = peers_.find(peer);
  if (found == peers_.end()) return {};
  Peer& state = found->second;
  if (state.order.empty()) {
    state.busy = false;
    return {};
  }
  refill(state, now);
  if (state.tokens < 1) return {.message = std::nullopt, .again = (1 - state.tokens) / kRate};
  state.tokens -= 1;
  Next next;
  const auto waiting = state.waiting.find(state.order.front());
  next.message = std::move(waiting->second);
  state.waiting.erase(waiting);
  state.order.pop_front();
  if (!state.order.empty()) next.again = state.tokens >= 1 ? 0 : (1 - state.tokens) / kRate;
  if (!next.again) state.busy = false;
  return next;
}

}  // namespace quandrel
