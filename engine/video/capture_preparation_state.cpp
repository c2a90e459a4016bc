#include "engine/video/capture_preparation_state.h"

#include <algorithm>
#include <string>

namespace quandrel {

std::optional<Uuid> CapturePreparationState::request(bool enabledNow, bool permission) {
  enabled = enabledNow;
  if (!(enabledNow && permission)) {
    prepared = false;
    pending.reset();
    return std::nullopt;
  }
  if (prepared || pending) return std::nullopt;
  pending = Uuid::random();
  return pending;
}

void CapturePreparationState::complete(const Uuid& token, bool success) {
  if (!enabled || pending != token) return;
  pending.reset();
  prepared = success;
}

bool CaptureProfileRequests::update(const std::optional<RemoteCaptureProfile>& profile, const Uuid& peer) {
  auto held = values.find(peer);
  if (held != values.end() && profile && held->second == *profile) return false;
  if (held == values.end() && !profile) return false;
  if (profile) {
    values.insert_or_assign(peer, *profile);
  } else {
    values.erase(held);
  }
  std::optional<RemoteCaptureProfile> candidate = profile;
  if (!profile) {
    if (!values.empty()) {
      // Ordered by the UUID's text, as the peers' ids are compared elsewhere.
      auto first = std::min_element(values.begin(), values.end(), [](const auto& a, const auto& b) {
        return a.first.toString() < b.first.toString();
      });
      candidate = first->second;
    } else if (!selected) {
      return false;
    }
  }
  if (candidate == selected) return false;
  selected = candidate;
  return true;
}

}  // namespace quandrel
