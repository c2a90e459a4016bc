#pragma once

#include <array>

#include "runtime/catalogue_key.h"

namespace quandrel {

// The permission window.
inline constexpr auto kPermissionCatalogue = std::to_array<CatalogueEntry>({
    {"Accessibility"},
    {"Screen Recording"},
    {"Local Network"},
    {"Input Monitoring"},
    {"Pointer & keyboard control"},
    {"Bluetooth (optional)"},
    {"Closed-lid sharing (optional)"},
    {"Not set up"},
    {"Allow\u2026"},
    {"Approve Quandrel's power helper when the system asks, then enter your administrator password."},
    {"Show Quandrel in the file manager"},
    {"Why is this needed?"},
    {"Checking\u2026"},
    {"Restart required"},
    {"Needed"},
    {"Request Access"},
    {"Open Settings"},
    {"Allow Quandrel to connect your workspace"},
    {"These permissions make edge handoff and optional remote screens work. Pairing decides which computers are "
     "trusted."},
    {"The system has not yet applied pointer and keyboard access to this running copy."},
    {"Sharing stays stopped until all required access is ready. Enable %@ in the desktop's settings, then return here. "
     "If the system asks you to quit and reopen, do so to apply access."},
    {"If Quandrel is missing from a permission list, use + to add this app. Only this running copy can verify its "
     "access."},
    {"Lets Quandrel control the pointer and keyboard and focus shared app windows on this computer. Only paired "
     "computers you allow can control it. Without this access, remote control cannot work."},
    {"Lets Quandrel capture this computer's screen or an app window to show it on a paired computer. Without it, other "
     "computers cannot view this computer. Quandrel does not capture audio."},
    {"Lets Quandrel find and connect to your computers on the local network for control, screen sharing and clipboard "
     "transfer. Pairing is still required. If a firewall blocks discovery, try the local address in Start Pairing."},
    {"Lets Quandrel detect mouse movements, clicks and key presses on this computer and forward them to the computer "
     "you are controlling. It does not keep a keystroke history."},
    {"Checks that the system lets Quandrel apply clicks and keystrokes received from a paired computer. This is part "
     "of Accessibility, not a separate setting. If it is not ready after enabling access, restart Quandrel."},
    {"Used only to estimate whether paired computers are nearby for automatic screen sharing. Allow Bluetooth on both "
     "computers. Request Access asks the system if it has not asked yet; after denial, enable it in the settings on "
     "the named computer. This permission is optional and does not block Continue or normal control."},
    {"When this computer's lid closes, the system turns its display off and screen sharing stops. Quandrel's power "
     "helper prevents this while Keep Awake is on and another computer is viewing or controlling this one on external "
     "power, then restores normal sleep. The system asks for an administrator password once. Optional: without it, "
     "keep the lid open."},
});

}  // namespace quandrel
