#include "app/qt/texts/presence_texts.h"

#include <string>

#include "app/qt/texts/text_catalogue.h"
#include "powerprotocol/closed_lid_power_identity.h"

namespace quandrel {

TextKey english(PresenceAlert kind) {
  switch (kind) {
    case PresenceAlert::keepAwakeNotSaved:
      return "Keep Awake could not be saved. The previous setting is unchanged.";
    case PresenceAlert::keepAwakeNotChanged:
      return "Keep Awake could not be changed. The other computer's current setting has been restored. Try again.";
  }
  return {};
}

TextKey english(ClosedLidKeepAwake::Status kind) {
  using Status = ClosedLidKeepAwake::Status;
  switch (kind) {
    case Status::off:
      return "Closed-lid protection is off.";
    case Status::approval:
      return "Closed-lid protection needs Quandrel's power helper on this computer.";
    case Status::active:
      return "Closed-lid protection is active on external power. Manual Sleep is temporarily disabled.";
    case Status::unavailable:
      return "Closed-lid protection is unavailable: the power helper allows it only on external power at a safe "
             "temperature, and it refused or did not answer.";
    case Status::unsupported:
      return "Closed-lid protection needs systemd and its login manager (logind).";
  }
  return {};
}

QString closedLidSetupText(std::optional<ClosedLidKeepAwake::Registration> registration) {
  using Registration = ClosedLidKeepAwake::Registration;
  if (!registration || *registration == Registration::enabled) return {};
  switch (*registration) {
    case Registration::notRegistered:
      return catalogueText(
          "The power helper is not installed. Only a system-wide install sets it up: run sudo scripts/run in "
          "Quandrel's source folder, then start Quandrel again.");
    case Registration::requiresApproval:
      return catalogueText(
          "The power helper is installed but turned off (masked). An administrator turns it on with: sudo "
          "systemctl unmask %@",
          {std::string(ClosedLidPowerIdentity::service) + ".service"});
    case Registration::notFound:
      return catalogueText("systemd could not be asked about the power helper. Check that systemd runs here.");
    case Registration::enabled:
      break;
  }
  return {};
}

}  // namespace quandrel
