#pragma once

#include <memory>
#include <string_view>

#include "app/workspace_feature.h"
#include "platform/login_items.h"
#include "runtime/user_defaults.h"

namespace quandrel {

// Start at login: the program registers itself as the user's login item once
// per installation and user (remembered in the user defaults); afterwards
// the user's switch decides. The login item's state lives in the system;
// the feature publishes a copy (the state's `login`), read again after
// every change and at start-up.
class LoginFeature final : public WorkspaceFeature {
public:
  static constexpr std::string_view kDefaultAppliedKey = "Quandrel.didApplyStartAtLoginDefault.v1";

  // `loginItems`: none when the desktop has none; `defaults`: none, the
  // once-per-installation default is never applied.
  LoginFeature(WorkspaceContext& context, std::unique_ptr<platform::LoginItems> loginItems, UserDefaults* defaults,
               bool launchedFromApplications);

  // Publishes the login item's state.
  void refreshStartAtLogin();
  // The user's switch.
  void setStartAtLogin(bool on);

  // Registers the login item once per installation and user; afterwards the
  // user's choice stands.
  void started() override { configureStartAtLogin(); }

private:
  void configureStartAtLogin();
  void publish(platform::LoginItems::Status status);

  std::unique_ptr<platform::LoginItems> loginItems_;
  UserDefaults* defaults_;
  bool launchedFromApplications_;
};

}  // namespace quandrel
