#pragma once

#include <array>

#include "runtime/catalogue_key.h"

namespace quandrel {

// The pairing sheet.
inline constexpr auto kPairingCatalogue = std::to_array<CatalogueEntry>({
    {"Continue"},
    {"Close"},
    {"Connect your computers"},
    {"Your workspace is connected"},
    {"1. Prepare both computers"},
    {"Install and open Quandrel on the other computer. Connect both computers to the same local network, then choose "
     "Start Pairing on both. No shared user account is required."},
    {"Open download page"},
    {"2. Choose how you work"},
    {"Primary controls secondary; secondary cannot control primary by default. Equal computers can control each other. "
     "Clipboard and files work both ways; screen access has its own permission."},
    {"Choose the matching role on the other computer too. Each computer confirms its own access. Existing paired "
     "computers and the global control block are not changed."},
    {"If the other computer has an older version without role selection, update it first or set its incoming-control "
     "permission manually after pairing."},
    {"3. Enter the other computer\u2019s code here"},
    {"On just one computer, select the other computer below and enter the six-digit code displayed there. Leave the "
     "pairing window open on the other computer; you do not need to enter a code twice."},
    {"Role of this computer"},
    {"Show this computer\u2019s code instead"},
    {"New PIN"},
    {"PIN of this computer"},
    {"This Computer: %@"},
    {"PIN unavailable"},
    {"Use this PIN when adding this computer from another computer. Expires in 5 minutes."},
    {"Nearby computers"},
    {"Looking for unpaired computers\u2026 Already paired computers remain in your workspace."},
    {"Computer not listed? Connect by local address"},
    {"This computer's addresses: %@"},
    {"Other computer's IPv4 address"},
    {"Allow Quandrel in the firewall on both computers. Discovery uses mDNS (Avahi); pairing uses TCP port 42471."},
    {"Other computer's PIN"},
    {"6 digits"},
    {"4. Place the computers in your workspace"},
    {"Drag the other computer to the side where it sits. Move your pointer through that screen edge to control it. You "
     "can change each sharing permission by selecting the computer."},
    {"Back"},
    {"Cancel Request"},
    {"Pair Computer"},
    {"Open workspace"},
    {"Another computer found"},
    {"Welcome to Quandrel"},
    {"Open Start Pairing on the other computer and enter this code there. Keep this window open. You only need to "
     "enter a code once."},
    {"Use one keyboard and pointer across your computers. Let\u2019s connect your second computer."},
    {"1. Install and open Quandrel on your second computer."},
    {"2. Allow the required permissions. Keep both computers on the same local network."},
    {"3. The second computer will show a code. Select it below and enter that code here."},
    {"Expanded"},
    {"Collapsed"},
    {"Linux %@", {}, true},
    {"This computer is primary"},
    {"The other computer is primary"},
    {"Equal computers"},
});

}  // namespace quandrel
