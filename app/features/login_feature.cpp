#include "app/features/login_feature.h"


namespace quandrel {

namespace {

using ItemStatus = platform::LoginItems::Status;

// Whether the switch shows on, and the status line, for the login item's state.
struct Published {
  bool enabled;
  LoginStatus status;
};

Published publishedFor(ItemStatus status) {
  switch (status) {
    case ItemStatus::notRegistered: return {false, LoginStatus::notRegistered};
    case ItemStatus::enabled: return {true, LoginStatus::enabled};
    case ItemStatus::requiresApproval: return {true, LoginStatus::requiresApproval};
    case ItemStatus::notFound: return {false, LoginStatus::notFound};
    case ItemStatus::unavailable: break;
  }
  return {false, LoginStatus::unavailable};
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
      s.login.status = LoginStatus::notInstalled;
    });
    return;
  }
  const ItemStatus status = loginItems_ ? loginItems_->status() : ItemStatus::unavailable;
  // Without a readable state nothing can be applied; the next start tries again.
  if (!defaults_ || status == ItemStatus::unavailable) return refreshStartAtLogin();
  const auto applied = defaults_->value(kDefaultAppliedKey);
  const bool wasApplied = applied && applied->is_boolean() && applied->get<bool>();
  // The user's own choice stands, unless the item vanished.
  if (wasApplied && status != ItemStatus::notFound) return refreshStartAtLogin();
  if (status == ItemStatus::notFound || status == ItemStatus::notRegistered) {
    if (auto registered = loginItems_->enable(); !registered) {
      logger().error("Start at login could not be registered: {}", {pub(registered.error().reason)});
      refreshStartAtLogin();
      change([](WorkspaceState& s) { s.login.status = LoginStatus::automaticFailed; });
      return;
    }
  }
  defaults_->set(kDefaultAppliedKey, true);
  refreshStartAtLogin();
}

void LoginFeature::refreshStartAtLogin() {
  if (!launchedFromApplications_) return;
  publish(loginItems_ ? loginItems_->status() : ItemStatus::unavailable);
}

void LoginFeature::publish(ItemStatus status) {
  const Published published = publishedFor(status);
  change([&](WorkspaceState& s) {
    s.login.enabled = published.enabled;
    s.login.status = published.status;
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
    showError(LoginAlert::changeFailed);
  }
  refreshStartAtLogin();
}

}  // namespace quandrel
