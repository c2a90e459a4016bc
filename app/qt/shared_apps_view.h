#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "app/status/apps_status.h"

namespace quandrel {

class SettingToggle;

// One application of the "Shared Apps" block.
struct SharedAppLine {
  // The application's name (peer text) and bundle identifier.
  std::string name;
  std::string bundle;
  // Remembered for the peer: opened again whenever the peer offers it.
  bool remembered = false;
  // The peer offers it now (it can be opened).
  bool offered = true;

  friend bool operator==(const SharedAppLine&, const SharedAppLine&) = default;
};

// What the "Shared Apps" block of one peer shows. A plain value, compared
// to skip renders that change nothing.
struct SharedAppsContent {
  // The applications the peer offers, in order, then the remembered ones it
  // does not offer now.
  std::vector<SharedAppLine> apps;
  AppsStatus status = AppsStatus::none;
  // The peer's access record allows shared apps (else the block is off).
  bool allowed = true;
  // The peer's view lane is up: its list can be asked for and its
  // applications opened.
  bool viewConnected = true;
  // The peer's setting "Exclude child windows".
  bool excludesChildWindows = false;

  friend bool operator==(const SharedAppsContent&, const SharedAppsContent&) = default;
};

// The "Shared Apps" block of a peer: the header "Choose remote apps" with a
// refresh button, the "Exclude child windows" setting with the note that it
// applies to reopened windows, the status line while there is one, then one
// line per application: a check box with its name (on while it is
// remembered: turning it on opens and remembers it, off forgets it and
// closes its viewer) and an "Open" button. Names are the peer's text: shown
// as plain text (control characters as U+FFFD), never looked up; the fixed
// texts follow the interface language through `retranslate`. Every control
// has an accessible name (an application's check box: its name; its button:
// "Open" and its name). It keeps no state of its own and only reports
// presses. GUI thread only.
class SharedAppsView : public QGroupBox {
  Q_OBJECT

public:
  explicit SharedAppsView(QWidget* parent = nullptr);

  void render(const SharedAppsContent& content);
  void retranslate();

  QPushButton& refreshButton() { return *refresh_; }
  SettingToggle& excludeChildWindows() { return *exclude_; }
  // The check boxes of the applications, in order.
  std::vector<QCheckBox*> applicationLines() const;
  // Their "Open" buttons, in the same order.
  std::vector<QPushButton*> openButtons() const;

signals:
  void refreshRequested();
  // The person asked to open the application `bundle`.
  void openRequested(const std::string& bundle);
  // The person turned the application's check box on (open and remember
  // it) or off (forget it).
  void rememberRequested(const std::string& bundle, bool remembered);
  void excludeChildWindowsRequested(bool excluded);

private:
  void showStatus();
  QWidget* makeLine(const SharedAppLine& app);

  QLabel* header_;
  QPushButton* refresh_;
  SettingToggle* exclude_;
  QLabel* reopenNote_;
  QLabel* status_;
  QVBoxLayout* rows_;
  SharedAppsContent shown_;
  bool rendered_ = false;
};

// The sentence that says why this computer cannot share its applications;
// hidden while it can. GUI thread only.
class SharingAvailabilityNote : public QLabel {
  Q_OBJECT

public:
  explicit SharingAvailabilityNote(QWidget* parent = nullptr);
  void render(AppsSharing sharing);
  void retranslate() { render(sharing_); }

private:
  AppsSharing sharing_ = AppsSharing::available;
};

}  // namespace quandrel
