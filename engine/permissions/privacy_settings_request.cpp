#include "engine/permissions/privacy_settings_request.h"

#include "engine/permissions/settings_panes.h"

namespace quandrel {

namespace {

using settings_panes::kSecurity;
constexpr std::string_view kBluetoothAnchor = "Privacy_Bluetooth";
constexpr std::string_view kLocalNetworkPane =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_LocalNetwork";

}  // namespace

std::shared_ptr<PrivacySettingsRequest> PrivacySettingsRequest::make(Operations operations) {
  return std::shared_ptr<PrivacySettingsRequest>(new PrivacySettingsRequest(std::move(operations)));
}

std::string PrivacySettingsRequest::settingsURL(Kind kind) {
  if (kind == Kind::localNetwork) return std::string(kLocalNetworkPane);
  std::string url(kSecurity);
  url.append(kBluetoothAnchor);
  return url;
}

bool PrivacySettingsRequest::begin(Kind kind, std::function<void(std::optional<bool>)> completion) {
  if (token_) return false;
  const Uuid token = Uuid::random();
  token_ = token;
  auto stop = operations_.request(kind, [weak = weak_from_this(), token, kind, completion](std::optional<bool> answer) {
    if (auto self = weak.lock()) self->answered(token, kind, completion, answer);
  });
  if (token_ != token) {
    // The answer came within the call: the consent request ends at once.
    if (stop) stop();
    return true;
  }
  cancelRequest_ = std::move(stop);
  cancelDeadline_ = operations_.deadline([weak = weak_from_this(), token, completion] {
    if (auto self = weak.lock()) self->timedOut(token, completion);
  });
  return true;
}

void PrivacySettingsRequest::cancel() {
  token_.reset();
  if (auto stop = std::exchange(cancelRequest_, nullptr)) stop();
  if (auto disarm = std::exchange(cancelDeadline_, nullptr)) disarm();
}

void PrivacySettingsRequest::answered(const Uuid& token, Kind kind,
                                      const std::function<void(std::optional<bool>)>& completion,
                                      std::optional<bool> answer) {
  if (token_ != token) return;
  // Ending the request may destroy the callback that holds `completion`.
  const auto done = completion;
  cancel();
  if (kind == Kind::bluetooth) operations_.openSettings(settingsURL(Kind::bluetooth));
  done(answer);
}

void PrivacySettingsRequest::timedOut(const Uuid& token, const std::function<void(std::optional<bool>)>& completion) {
  if (token_ != token) return;
  const auto done = completion;
  cancel();
  done(std::nullopt);
}

}  // namespace quandrel
