#pragma once

#include <array>

#include "runtime/catalogue_key.h"

namespace quandrel {

// The permission window.
inline constexpr auto kPermissionCatalogue = std::to_array<CatalogueEntry>({
    {"Screen capture"},
    {"Local network"},
    {"Bluetooth (optional)"},
    {"Closed-lid sharing (optional)"},
    {"Not installed"},
    {"Turned off"},
    {"Unknown"},
    {"Show Quandrel in the file manager"},
    {"No file manager could show it. Quandrel runs from this folder: %@"},
    {"Why is this needed?"},
    {"Checking\u2026"},
    {"Needed"},
    {"Check again"},
    {"Checked again at %@."},
    {"Allow Quandrel to connect your workspace"},
    {"Nothing has to be granted on X11: Quandrel checks that the X server and the local network offer what pointer "
     "handoff and remote screens need. Pairing decides which computers are trusted."},
    {"Sharing stays stopped until everything required is ready. Fix what a row names, then choose Check again."},
    {"Each check is made by this running copy of Quandrel, from the folder it runs from."},
    {"Quandrel moves the pointer and types on this computer through the X server's XTEST extension, and follows the "
     "mouse and keyboard through XInput 2. Every standard X server offers both, so nothing has to be granted. Only "
     "paired computers you allow can control this computer."},
    {"Quandrel reads this computer's screen, or one application's windows, from the X server to show them on a paired "
     "computer you allow. Nothing has to be granted; Quandrel checks that reading the screen works. It does not "
     "capture audio."},
    {"Quandrel finds your computers through Avahi (mDNS) and connects to them on TCP ports 42470 to 42474 and UDP "
     "ports 42475 and 42476; a firewall must let them through. Pairing is still required. If discovery does not find "
     "a computer, type its local address in Start Pairing."},
    {"Used only to estimate whether paired computers are nearby for automatic screen sharing, through BlueZ on both "
     "computers. Nothing has to be granted: Bluetooth only needs to be on. It does not block Continue or normal "
     "control."},
    {"When this computer's lid closes, it normally goes to sleep and screen sharing stops. Quandrel's power helper "
     "prevents this while Keep Awake is on and another computer is viewing or controlling this one on external power, "
     "then restores normal sleep. Optional: without it, keep the lid open."},
    {"Quandrel cannot use the X display. Start it in an X11 session, where DISPLAY names the display."},
    {"The X server does not offer XInput 2.2, so Quandrel cannot follow the mouse and keyboard."},
    {"The X server does not offer XTEST, so Quandrel cannot move the pointer or type here."},
    {"Quandrel could not read the screen from the X server. Screens of this computer cannot be shown elsewhere."},
    {"Avahi is not running, so nearby computers are not found. Start it with: sudo systemctl enable --now "
     "avahi-daemon (discovery then comes back by itself)."},
});

}  // namespace quandrel
