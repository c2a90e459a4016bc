// Start at login: the program registers itself as the user's login item once
// per installation and user (remembered in the user defaults); afterwards
// the user's switch decides. The login item's state lives in the system; the
// model publishes a copy, read again after every change and at start-up.

#include "app/workspace_model.h"
#include "engine/wire/localized_text.h"

namespace quandrel {

namespace {

using LoginStatus = platform::LoginItems::Status;

constexpr std::string_view kDefaultAppliedKey = "Quandrel.didApplyStartAtLoginDefault.v1";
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

void WorkspaceModel::buildLoginItems() {
  if (auto made = environment_.platform.createLoginItems()) {
    loginItems_ = std::move(*made);
  } else {
    logger_.notice("No login items ({}); start at login is unavailable", {pub(made.error().reason)});
  }
}

void WorkspaceModel::configureStartAtLogin() {
  if (!environment_.launchedFromApplications) {
    change([](WorkspaceState& s) {
      s.startAtLoginEnabled = false;
      s.startAtLoginStatus = localizedText(kNotInstalled);
    });
    return;
  }
  UserDefaults* defaults = environment_.userDefaults;
  const LoginStatus status = loginItems_ ? loginItems_->status() : LoginStatus::unavailable;
  // Without a readable state nothing can be applied; the next start tries again.
  if (!defaults || status == LoginStatus::unavailable) return refreshStartAtLogin();
  const auto applied = defaults->value(kDefaultAppliedKey);
  const bool wasApplied = applied && applied->is_boolean() && applied->get<bool>();
  // The user's own choice stands, unless the item vanished.
  if (wasApplied && status != LoginStatus::notFound) return refreshStartAtLogin();
  if (status == LoginStatus::notFound || status == LoginStatus::notRegistered) {
    if (auto registered = loginItems_->enable(); !registered) {
      logger_.error("Start at login could not be registered: {}", {pub(registered.error().reason)});
      refreshStartAtLogin();
      change([](WorkspaceState& s) { s.startAtLoginStatus = localizedText(kAutomaticFailed); });
      return;
    }
  }
  defaults->set(kDefaultAppliedKey, true);
  refreshStartAtLogin();
}

void WorkspaceModel::refreshStartAtLogin() {
  if (!environment_.launchedFromApplications) return;
  publishStartAtLogin(loginItems_ ? loginItems_->status() : LoginStatus::unavailable);
}

void WorkspaceModel::publishStartAtLogin(LoginStatus status) {
  const Published published = publishedFor(status);
  change([&](WorkspaceState& s) {
    s.startAtLoginEnabled = published.enabled;
    s.startAtLoginStatus = localizedText(published.text);
  });
}

void WorkspaceModel::setStartAtLogin(bool on) {
  if (!environment_.launchedFromApplications || !loginItems_) return;
  const auto changed = on ? loginItems_->enable() : loginItems_->disable();
  if (changed) {
    // A choice of the user's, either way, ends the automatic registration.
    if (environment_.userDefaults) environment_.userDefaults->set(kDefaultAppliedKey, true);
  } else {
    logger_.error("Start at login could not be changed: {}", {pub(changed.error().reason)});
    change([](WorkspaceState& s) { s.error = localizedText(kChangeFailed); });
  }
  refreshStartAtLogin();
}

}  // namespace quandrel
