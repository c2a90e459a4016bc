#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/uuid.h"

namespace quandrel {

// The sections of the workspace window's sidebar, in the order shown. Their
// raw values are what a relaunch record carries ("Workspace", "Settings").
enum class WorkspaceSection { workspace, settings };

std::string_view rawValue(WorkspaceSection section);
// The section named by `raw`; the workspace for anything else.
WorkspaceSection sectionFromRawValue(std::string_view raw);

// What the add-device sheet keeps while the window lives (its presentation
// sets some of it afresh, see PairingSheet).
struct PairingSheetState {
  // The page shown: 0 preparation, 2 connected, anything else the PIN exchange.
  int step = 0;
  // First-pairing mode (opened by the model's request) rather than manual.
  bool automatic = false;
  // First-pairing mode only: this computer's PIN box is shown.
  bool showsCode = false;
  // The role section of first-pairing mode is expanded.
  bool roleExpanded = false;
  // The nearby computer chosen in the list.
  std::optional<Uuid> peer;
  // The PIN typed for the other computer.
  std::string pin;
  // The typed IPv4 address of the other computer, and whether that section
  // is expanded (the address is in use).
  std::string address;
  bool showAddress = false;

  friend bool operator==(const PairingSheetState&, const PairingSheetState&) = default;
};

// The workspace window's own state: what it shows and what the person has
// started in it, kept for the life of the window. The model's state is never
// copied here.
struct WorkspaceViewState {
  WorkspaceSection section = WorkspaceSection::workspace;
  // The paired computer whose panel is shown.
  std::optional<Uuid> selectedPeer;
  // This computer's box is shown while no paired computer is selected.
  bool selectedThisComputer = false;
  // The add-device sheet is presented.
  bool importing = false;
  PairingSheetState pairing;

  friend bool operator==(const WorkspaceViewState&, const WorkspaceViewState&) = default;
};

}  // namespace quandrel
