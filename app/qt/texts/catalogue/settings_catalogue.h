#pragma once

#include <array>

#include "runtime/catalogue_key.h"

namespace quandrel {

// The settings page, its updates block.
inline constexpr auto kSettingsCatalogue = std::to_array<CatalogueEntry>({
    {"Updates blocked: control from this computer is not allowed."},
    {"Update this computer manually once to enable remote updates."},
    {"Quandrel active"},
    {"Paired computers reconnect automatically after app restart or a network interruption."},
    {"Start at login"},
    {"Start Quandrel when you sign in to this computer."},
    {"Start Pairing\u2026"},
    {"Permissions"},
    {"Input access enables pointer and keyboard handoff. Screen capture is used only when sharing a screen."},
    {"Set Up Permissions"},
    {"Taskbar & tray"},
    {"Show Quandrel in the taskbar"},
    {"Always"},
    {"While the workspace window is open"},
    {"Never"},
    {"Show in tray"},
    {"Open your workspace from the tray. If both icons are hidden, reopen Quandrel from your applications menu."},
    {"Closing the workspace window keeps Quandrel running. Quit Quandrel stops sharing. Reopen the app to return to "
     "this window."},
    {"Safety"},
    {"Pause Pointer Handoff"},
    {"Resume Pointer Handoff"},
    {"Emergency return: Ctrl+Alt+Super+Escape. Pausing does not remove paired computers or your layout."},
    {"Status"},
    {"Pairing"},
    {"Pointer"},
    {"Files"},
    {"Clipboard"},
    {"Screen view"},
    {"Updates"},
    {"Update all connected"},
    {"Update connected computers, then this computer. Quandrel restarts after installation."},
    {"Stop waiting"},
    {"Unlock local updates without interrupting updates on other computers."},
    {"Automatically check for updates"},
    {"Look for a new version in the background."},
    {"You choose when to install and restart Quandrel."},
    {"Version %@"},
    {"Last known version %@"},
    {"Version unavailable"},
    {"Waiting for connected computers\u2026"},
    {"Update this computer"},
});

}  // namespace quandrel
