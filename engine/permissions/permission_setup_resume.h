#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/permissions/permission_restart_policy.h"
#include "runtime/json.h"

namespace quandrel {

// A window rectangle in global screen points; width and height may be
// negative in a record read from outside (validity counts their magnitude).
struct ResumeRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // [[x, y], [width, height]].
  json::Json toJson() const;
  static ResumeRect fromJson(const json::Json& value);

  friend bool operator==(const ResumeRect&, const ResumeRect&) = default;
};

// The record a relaunching instance hands to its successor on the command
// line, so that the new instance reopens its windows where they were and
// knows which relaunch reasons were already tried. A plain value.
//
// Command-line form (owned here): "--permission-resume" followed by the
// padded standard Base64 of the compact JSON object with the keys
// "windowFrame", "scrollOffset", "workspaceSection", "setupWindowFrame" and
// "restartReasons"; a rectangle is [[x, y], [width, height]]; absent
// optionals are left out (null reads as absent); unknown keys are ignored; at
// most kMaximumArgument bytes of argument text are read.
struct PermissionSetupResume {
  static constexpr std::string_view kFlag = "--permission-resume";
  static constexpr std::size_t kMaximumArgument = 4096;
  static constexpr double kMaximumCoordinate = 100000;
  static constexpr double kMinimumWidth = 320;
  static constexpr double kMinimumHeight = 240;
  static constexpr std::string_view kWorkspaceSection = "Workspace";
  static constexpr std::string_view kSettingsSection = "Settings";

  ResumeRect windowFrame;
  double scrollOffset = 0;
  std::string workspaceSection{kWorkspaceSection};
  std::optional<ResumeRect> setupWindowFrame;
  std::optional<std::set<PermissionRestartPolicy::Reason>> restartReasons;

  // Every value finite and within kMaximumCoordinate, frames at least
  // kMinimumWidth by kMinimumHeight (the setup frame too, when present), the
  // scroll offset in 0...kMaximumCoordinate, the section one of the two.
  bool isValid() const;
  // The command-line value; none when the record is not valid.
  std::optional<std::string> argument() const;
  // The valid record after the first kFlag of `arguments`; none when the
  // flag is missing or last, or its value is oversized, not Base64, not the
  // JSON record or not valid. Later flags are never tried.
  static std::optional<PermissionSetupResume> decode(std::span<const std::string> arguments);

  // The window frame moved onto `screens` (visible frames, in screen
  // order): onto the screen it overlaps most (the first on ties or no
  // overlap), shrunk to that screen's size when larger, and moved only as
  // far as needed to lie inside it. None when not valid or no screens.
  std::optional<ResumeRect> visibleFrame(std::span<const ResumeRect> screens) const;
  // The same for the setup window frame; none when it is absent or, taken
  // as a record of its own, not valid.
  std::optional<ResumeRect> visibleSetupFrame(std::span<const ResumeRect> screens) const;

  json::Json toJson() const;
  // DecodeError for a missing required key, a wrong type or an unknown reason.
  static PermissionSetupResume fromJson(const json::Json& value);

  friend bool operator==(const PermissionSetupResume&, const PermissionSetupResume&) = default;
};

}  // namespace quandrel
