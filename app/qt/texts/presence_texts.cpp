#include "app/qt/texts/presence_texts.h"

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
      return "Allow the power helper on this computer to keep closed-lid sharing available.";
    case Status::active:
      return "Closed-lid protection is active on external power. Manual Sleep is temporarily disabled.";
    case Status::unavailable:
      return "Closed-lid protection is unavailable. Check external power, temperature and helper permission.";
    case Status::unsupported:
      return "Closed-lid protection needs systemd and its login manager (logind).";
  }
  return {};
}

}  // namespace quandrel
