#pragma once

#include <vector>

#include "app/qt/pages/arrangement_grid.h"
#include "app/qt/pages/clipboard_section.h"
#include "app/qt/pages/device_panel.h"
#include "app/qt/pages/diagnostics_section.h"
#include "app/qt/pages/inspected_peer.h"
#include "app/qt/pages/pairing_sheet.h"
#include "app/qt/pages/pointer_section.h"
#include "app/qt/pages/screen_section.h"
#include "app/qt/pages/settings_page.h"
#include "app/qt/pages/this_computer_box.h"
#include "app/qt/pages/updates_section.h"
#include "app/qt/pages/workspace_page.h"
#include "app/qt/pages/workspace_view.h"
#include "app/qt/workspace_view_input.h"

namespace quandrel {

// The one place that cuts what the window renders (WorkspaceViewInput: the
// workspace's whole state and preferences) into each page's, section's and
// sheet's own slice, so the pages never see the whole state. Each function
// reads `input` afresh and returns a value; any thread.

// The window's slices and its own few values.
WorkspaceWindowInput workspaceWindowInputOf(const WorkspaceViewInput& input);

// The workspace page: the arrangement, this computer's box and one device
// panel per paired computer.
WorkspacePageInput workspacePageInputOf(const WorkspaceViewInput& input);
// The grid of what `input` shows: one card per paired computer in the
// workspace's order, its further displays, this computer's displays and
// name.
ArrangementGrid arrangementGridOf(const WorkspaceViewInput& input);
ThisComputerInput thisComputerInputOf(const WorkspaceViewInput& input);

// A paired computer's panel and the sections of its inspector.
DevicePanelInput devicePanelInputOf(const TrustedPeer& peer, const WorkspaceViewInput& input);
InspectedPeer inspectedPeerOf(const TrustedPeer& peer, const WorkspaceViewInput& input);
PointerSectionInput pointerSectionInputOf(const InspectedPeer& peer, const WorkspaceViewInput& input);
ScreenSectionInput screenSectionInputOf(const InspectedPeer& peer, const WorkspaceViewInput& input);
ClipboardSectionInput clipboardSectionInputOf(const InspectedPeer& peer, const WorkspaceViewInput& input);

// The settings page and its sections.
SettingsPageInput settingsPageInputOf(const WorkspaceViewInput& input);
UpdatesSectionInput updatesSectionInputOf(const WorkspaceViewInput& input);
DiagnosticsSectionInput diagnosticsSectionInputOf(const WorkspaceViewInput& input);
// One per paired computer, in the peers' order.
std::vector<DiagnosticPeerStatus> diagnosticPeerStatusesOf(const WorkspaceViewInput& input);

// The add-device sheet.
PairingSheetInput pairingSheetInputOf(const WorkspaceViewInput& input);

}  // namespace quandrel
