#pragma once

namespace quandrel {

// The start-at-login texts.

// Its status lines.
enum class LoginStatus {
  // Before the start-up reads the login item.
  awaitingInstallation,
  // Not installed where start at login works.
  notInstalled,
  unavailable,
  notRegistered,
  enabled,
  requiresApproval,
  notFound,
  // The first automatic registration failed.
  automaticFailed,
};

enum class LoginAlert { changeFailed };

}  // namespace quandrel
