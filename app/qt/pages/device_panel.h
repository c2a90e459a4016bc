#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/qt/pages/access_section.h"
#include "app/qt/pages/clipboard_section.h"
#include "app/qt/pages/connection_section.h"
#include "app/qt/pages/inspector_header.h"
#include "app/qt/pages/pointer_section.h"
#include "app/qt/pages/screen_section.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/qt/shared_apps_view.h"
#include "engine/wire/records/device_placement.h"

namespace quandrel {

// What the inspector shows of one paired computer: what every section
// derives for it, its arrangement cell, whether this computer blocks
// incoming control, its sections' slices, its shared applications (only
// while its application link is up) and whether its last connection
// attempt failed.
struct DevicePanelInput {
  InspectedPeer peer;
  std::optional<DevicePlacement> placement;
  bool blocksIncomingControl = false;
  PointerSectionInput pointer;
  ScreenSectionInput screen;
  ClipboardSectionInput clipboard;
  std::optional<SharedAppsContent> sharedApps;
  bool connectionIssue = false;
};

// The selected paired computer's inspector, top to bottom: its header
// (name, rename, connection badge, forget, reset), "Incoming access", a
// note naming the computer while its access withholds control or its
// screen, "Pointer & keyboard", "Remote screen", "Clipboard & files",
// "Shared Apps" (its applications while its application link is up) and,
// while it is not connected, "Connection". Every value is read from each
// render; every change is one action, so a change the model refuses shows
// the old value again at the next render. Peer text is plain, cut text.
// GUI thread only.
class DevicePanel : public QWidget {
  Q_OBJECT

public:
  // Hands each section the actions of its features.
  DevicePanel(const WorkspaceActions& actions, QWidget* parent = nullptr);
  // Shows the paired computer as `input` has it.
  void render(const DevicePanelInput& input);
  void retranslate();

  const std::optional<Uuid>& peer() const { return peer_; }
  InspectorHeader& header() { return *header_; }
  PeerTextLabel& name() { return header_->name(); }
  AccessSection& access() { return *access_; }
  QLabel& accessNote() { return *accessNote_; }
  PointerSection& pointer() { return *pointer_; }
  ScreenSection& screen() { return *screen_; }
  ClipboardSection& clipboard() { return *clipboard_; }
  SettingSection& sharedAppsSection() { return *appsSection_; }
  SharedAppsView& sharedApps() { return *sharedApps_; }
  ConnectionSection& connection() { return *connection_; }
  QPushButton& sendKeyboardButton() { return pointer_->sendKeyboardButton(); }
  QCheckBox& keepAwakeSwitch() { return pointer_->keepAwakeToggle().toggle(); }
  ProximityDiagnosticsView& proximityView() { return screen_->proximityView(); }
  QLabel& proximityStatus() { return screen_->proximityStatus(); }

signals:
  // "Forget": the page drops the selection.
  void forgotten();

private:
  void renderTexts();

  // The "Shared Apps" block's.
  AppsActions& actions_;
  std::optional<Uuid> peer_;
  std::optional<InspectedPeer> inspected_;
  InspectorHeader* header_;
  AccessSection* access_;
  QLabel* accessNote_;
  PointerSection* pointer_;
  ScreenSection* screen_;
  ClipboardSection* clipboard_;
  SettingSection* appsSection_;
  SharedAppsView* sharedApps_;
  ConnectionSection* connection_;
};

}  // namespace quandrel
