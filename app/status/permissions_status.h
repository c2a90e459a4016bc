#pragma once

namespace quandrel {

// The permission set-up's texts.

// Whether the required grants are present.
enum class PermissionStatus {
  // Before the first check.
  unchecked,
  ready,
  incomplete,
};

// The recovery text the permission window shows under its rows.
enum class PermissionRecovery {
  // The program does not run from where it was installed.
  moveToApplications,
  // Local network access was denied or not answered.
  allowLocalNetwork,
  // The system has not finished its screen access dialog.
  screenCheckPending,
  // A real capture failed.
  screenNotVerified,
  // The grant is there but this process cannot use it yet.
  screenNotApplied,
  // A relaunch did not bring the grants.
  stillUnavailable,
  // The relaunch could not start.
  couldNotRestart,
};

}  // namespace quandrel
