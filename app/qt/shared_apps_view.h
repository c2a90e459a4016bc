#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "app/features/apps_texts.h"

namespace quandrel {

// What the "Shared Apps" block of one connected peer shows. A plain value,
// compared to skip renders that change nothing.
struct SharedAppsContent {
  // The names of the applications the peer offers, in order; peer text.
  std::vector<std::string> names;
  // Their bundle identifiers, in the same order (what an open names).
  std::vector<std::string> bundles;
  AppsStatus status = AppsStatus::none;
  // The peer's access record allows shared apps (else the block is off).
  bool allowed = true;

  friend bool operator==(const SharedAppsContent&, const SharedAppsContent&) = default;
};

// The "Shared Apps" block of a connected peer: the header "Choose remote
// apps" with a refresh button, the status line while there is one, then one
// line per offered application with its name and an "Open" button. Names are the peer's text:
// shown as plain text (control characters as U+FFFD), never looked up;
// the fixed texts follow the interface language through `retranslate`.
// Every control has an accessible name (an application's line: its name).
// It keeps no state of its own and only reports a press. GUI thread only.
class SharedAppsView : public QGroupBox {
  Q_OBJECT

public:
  explicit SharedAppsView(QWidget* parent = nullptr);

  void render(const SharedAppsContent& content);
  void retranslate();

  QPushButton& refreshButton() { return *refresh_; }
  // The lines of the offered applications, in order.
  std::vector<QLabel*> applicationLines() const;
  // Their "Open" buttons, in the same order.
  std::vector<QPushButton*> openButtons() const;

signals:
  void refreshRequested();
  // The person asked to open the application `bundle`.
  void openRequested(const std::string& bundle);

private:
  void showStatus();

  QLabel* header_;
  QPushButton* refresh_;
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
