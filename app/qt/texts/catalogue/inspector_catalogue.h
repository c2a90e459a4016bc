#pragma once

#include <array>

#include "runtime/catalogue_key.h"

namespace quandrel {

// The inspector of a selected computer: its header and each of its sections.
inline constexpr auto kInspectorCatalogue = std::to_array<CatalogueEntry>({
    {"Connection"},
    {"Refresh"},
    {"Ready"},
    {"Calibrate nearby"},
    {"Scan now"},
    {"Open"},
    {"Open %@"},
    {"Shared Apps"},
    {"Choose remote apps"},
    {"Refresh apps"},
    {"Incoming access"},
    {"Allow %@ to control %@"},
    {"The selected computer may control this computer. Turning this off does not stop you controlling the selected "
     "computer, and does not change clipboard sharing."},
    {"Incoming control is blocked for all computers. Change this in Settings or This Computer."},
    {"Allow %@ to view the screen and apps on %@"},
    {"Allow the selected computer to request this computer\u2019s screen and running apps. Nothing is captured until "
     "requested. Shared apps also require control permission."},
    {"Clipboard & files"},
    {"Send clipboard"},
    {"Receive clipboard"},
    {"Send files & folders"},
    {"Receive files & folders"},
    {"Share on paste"},
    {"Send the current clipboard when you press Ctrl+V while controlling this computer, without sharing every copy. "
     "Always active when Send clipboard is on."},
    {"Share Current Clipboard"},
    {"Copy Files\u2026"},
    {"Workspace file transfer status"},
    {"Local IPv4 address"},
    {"Connect"},
    {"If discovery is blocked, enter the computer\u2019s local address. Allow incoming Quandrel connections in the "
     "firewall: TCP 42470\u201342474, UDP 42475\u201342476. Do not disable the firewall."},
    {"Press a shortcut"},
    {"Use Ctrl, Alt or Super with a key. Escape cancels."},
    {"Choose another combination."},
    {"Desktop shortcut"},
    {"Desktop shortcut: %@"},
    {"Open this computer\u2019s screen and control it. Press again to return. Works independently of Show screen "
     "during handoff. Screen sharing access is required on both computers."},
    {"Record shortcut\u2026"},
    {"Clear"},
    {"Options disabled by %@. On %@, select %@ and allow access. Control may also be paused or waiting for "
     "permissions."},
    {"Diagnostics"},
    {"Debug paired computers for 30 minutes"},
    {"Select computers to collect diagnostics here. Remote Debug requires permission to control that computer. No "
     "clipboard content, images, keystrokes or file names. Encrypted on your local network; stops after 30 minutes."},
    {"Debug was enabled by an authorized computer. Turn it off here at any time."},
    {"Receiving diagnostics"},
    {"Waiting for diagnostics \u2014 both computers need the latest version"},
    {"Requires a connected computer with control access"},
    {"Not selected"},
    {"Open diagnostic logs"},
    {"Rename Computer"},
    {"Only changes the name on this computer. Leave empty to use the original name."},
    {"Forget"},
    {"Reset settings\u2026"},
    {"Reset settings"},
    {"Reset this computer\u2019s settings?"},
    {"Restores incoming control to the pairing-role default and restores clipboard, files and screen-access defaults. "
     "Turns off automatic screen viewing and Keep Awake; removes shortcuts and shared-app selections. Pairing, name, "
     "position and the global control block are kept. The other computer\u2019s settings do not change."},
    {"Pointer & keyboard"},
    {"Control unavailable"},
    {"Preparing\u2026"},
    {"Paused"},
    {"Pause Handoff"},
    {"Resume Handoff"},
    {"Pause all pointer and keyboard control, including desktop shortcuts. To disable only screen-edge switching, use "
     "Switch by moving the cursor."},
    {"Send Keyboard"},
    {"Type on the other computer with this keyboard for up to 30 seconds. Press Ctrl+Alt+Super+Escape to stop."},
    {"Switch by moving the cursor"},
    {"Switch to this computer by moving the cursor across the screen edge. Turn off to use only the desktop shortcut. "
     "Returning to this computer and incoming control are unchanged."},
    {"Sync keyboard layout"},
    {"Sync the keyboard language using layouts already enabled on the other computer. Its local layout variant and "
     "list of layouts are preserved."},
    {"Hide cursor after leaving"},
    {"Hide the selected computer's cursor when you leave it. Local mouse or keyboard activity, another remote entry or "
     "disconnection restores it."},
    {"Clear input focus after leaving"},
    {"Ask the selected computer's app to unfocus its input without clicks or Escape. Off by default; some apps do not "
     "support this. Text is not changed."},
    {"Update Quandrel on this computer to apply departure settings."},
    {"Keep the selected computer and its display awake while Quandrel is active there, even if this computer "
     "disconnects. Either computer can change this setting. Update both computers for offline persistence and "
     "synchronization. Does not override manual sleep, lid closure or screen lock."},
    {"Waiting for confirmation\u2026"},
    {"No enabled keyboard layout for this language on the other computer. Its layouts were not changed."},
    {"Remote screen"},
    {"Show screen during handoff"},
    {"On shows the remote screen during control. Automatic mode shows it when the remote lid is closed; on a computer "
     "without a lid, when the system reports no connected displays. It also reacts during control. The remote computer "
     "must stay awake and provide a capturable desktop. Virtual displays and display adapters may count as connected. "
     "This does not prevent lid sleep. Your desktop shortcut still opens the screen in any mode."},
    {"Off"},
    {"On"},
    {"When away (Bluetooth)"},
    {"When lid closed"},
    {"When away or lid closed"},
    {"When display disconnected"},
    {"When away or display disconnected"},
    {"Screen state unavailable. Update and connect both computers, or select On."},
    // What a peer's screen environment reports.
    {"Screen state unavailable"},
    {"Remote lid is open"},
    {"Remote lid is closed"},
    {"Remote display is connected"},
    {"No remote display connected"},
    {"On the computer being shared, select This Computer and Set Up Closed-Lid Protection, then approve the power "
     "helper. Until approved, the system can interrupt sharing when the lid closes."},
    {"Bluetooth measures signal strength, not rooms or meters. Higher RSSI (closer to zero) means a stronger signal. "
     "Each completed scan applies the thresholds to median RSSI. Between the thresholds, the previous state is kept. "
     "Short scans run every 5 seconds for two minutes after setup, calibration, unplugging power, disconnecting a "
     "display or a network change on either computer; otherwise every 30 seconds. Keep the computers together when "
     "calibrating. Unknown never means away. Bluetooth is optional and uses some battery on both computers."},
    {"Screen quality"},
    {"Data Saver"},
    {"Balanced"},
    {"Best Quality"},
    {"For slower Wi-Fi"},
    {"Sharp and responsive"},
    {"Maximum detail on fast networks"},
    {"Screen size"},
    {"Fit screen fills the available space proportionally. Original size centers the screen at its logical size and "
     "only shrinks it when needed. The remote computer's resolution stays unchanged."},
    {"Fit screen"},
    {"Original size, centered"},
    {"Low Latency Mode"},
    {"Prepare video resources without capturing unused screens. Balanced and Best request 120 fps; actual frame rate "
     "depends on the source computer."},
    {"Share newly copied text, rich text and images from this computer to the selected computer."},
    {"Receive newly copied text, rich text and images from the selected computer. Disable Send for a receive-only "
     "connection."},
    {"Copy here, then press Ctrl+V in a file manager folder on the other computer. Transfer starts only on Paste; "
     "originals stay unchanged."},
    {"Paste with Ctrl+V in the file manager, or right-click a destination folder and choose Paste from Quandrel. "
     "Update both computers."},
    {"Clipboard receiving is off on %@. Enable it there to send."},
    {"Clipboard sending is off on %@. Your receiving permission is kept."},
    {"File receiving is off or unavailable on %@. Enable it there to send."},
    {"File sending is off or unavailable on %@. Your receiving permission is kept."},
});

}  // namespace quandrel
