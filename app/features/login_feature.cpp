#include "app/features/login_feature.h"

#include "engine/wire/localized_text.h"

namespace quandrel {

namespace {

using LoginStatus = platform::LoginItems::Status;

constexpr std::string_view kNotInstalled =
    "Start at login becomes available after Quandrel is installed in Applications.";
constexpr std::string_view kAutomaticFailed = "Start at login could not be enabled automatically.";
constexpr std::string_view kChangeFailed = "Start at login could not be changed.";

struct Published {
  bool enabled;
  std::string_view text;
};

Published publishedFor(LoginStatus status) {
  switch (status) {
    case LoginStatus::notRegistered:
      return {false, "Quandrel will not start automatically."};
    case LoginStatus::enabled:
      return {true, "Quandrel starts silently when you sign in."};
    case LoginStatus::requiresApproval:
      return {true, "Start at login needs approval in System Settings > Login Items."};
    case LoginStatus::notFound:
      return {false, "Start at login is not registered yet. Turn it on to retry."};
    case LoginStatus::unavailable:
      break;
  }
  return {false, "Start at login status is unavailable."};
}

}  // namespace

LoginFeature::LoginFeature(WorkspaceContext& context, std::unique_ptr<platform::LoginItems> loginItems,
                           UserDefaults* defaults, bool launchedFromApplications)
    : WorkspaceFeature(context),
      loginItems_(std::move(loginItems)),
      defaults_(defaults),
      launchedFromApplications_(launchedFromApplications) {}

void LoginFeature::configureStartAtLogin() {
  if (!launchedFromApplications_) {
    change([](WorkspaceState& s) {
      s.login.enabled = false;
      s.login.status = localizedText(kNotInstalled);
    });
    return;
  }
  const LoginStatus status = loginItems_ ? loginItems_->status() : LoginStatus::unavailable;
  // Without a readable state nothing can be applied; the next start tries again.
  if (!defaults_ || status == LoginStatus::unavailable) return refreshStartAtLogin();
  const auto applied = defaults_->value(kDefaultAppliedKey);
  const bool wasApplied = applied && applied->is_boolean() && applied->get<bool>();
  // The user's own choice stands, unless the item vanished.
  if (wasApplied && status != LoginStatus::notFound) return refreshStartAtLogin();
  if (status == LoginStatus::notFound || status == LoginStatus::notRegistered) {
    if (auto registered = loginItems_->enable(); !registered) {
      logger().error("Start at login could not be registered: {}", {pub(registered.error().reason)});
      refreshStartAtLogin();
      change([](WorkspaceState& s) { s.login.status = localizedText(kAutomaticFailed); });
      return;
    }
  }
  defaults_->set(kDefaultAppliedKey, true);
  refreshStartAtLogin();
}

void LoginFeature::refreshStartAtLogin() {
  if (!launchedFromApplications_) return;
  publish(loginItems_ ? loginItems_->status() : LoginStatus::unavailable);
}

void LoginFeature::publish(LoginStatus status) {
  const Published published = publishedFor(status);
  change([&](WorkspaceState& s) {
    s.login.enabled = published.enabled;
    s.login.status = localizedText(published.text);
  });
}

void LoginFeature::setStartAtLogin(bool on) {
  if (!launchedFromApplications_ || !loginItems_) return;
  const auto changed = on ? loginItems_->enable() : loginItems_->disable();
  if (changed) {
    // A choice of the user's, either way, ends the automatic registration.
    if (defaults_) defaults_->set(kDefaultAppliedKey, true);
  } else {
    logger().error("Start at login could not be changed: {}", {pub(changed.error().reason)});
    showError(localizedText(kChangeFailed));
  }
  refreshStartAtLogin();
}

}  // namespace quandrel
