#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/pages/peer_text.h"
#include "engine/pairing/pairing_coordinator.h"

class QVBoxLayout;

namespace quandrel {

// The small views of the add-device sheet. Each shows what the sheet gives
// it and reads nothing of the model. GUI thread only.

// The first-pairing header: "Another computer found" with the one line that
// asks for this computer's code to be entered there, or "Welcome to
// Quandrel" with the four lines of guidance.
class FirstPairingWelcome : public QWidget {
  Q_OBJECT

public:
  explicit FirstPairingWelcome(QWidget* parent = nullptr);
  void render(bool showsCode);
  void retranslate();

  QLabel& title() { return *title_; }

private:
  bool showsCode_ = false;
  QLabel* title_;
  QLabel* codeLine_;
  std::vector<QLabel*> welcomeLines_;
};

// An expandable section: a full-width title row with a chevron that
// expands or collapses it, and its content, indented, only while expanded.
// For assistive technology the row is a button named by the title whose
// description says "Expanded" or "Collapsed".
class PairingDisclosure : public QWidget {
  Q_OBJECT

public:
  // Takes `content` (owned from now on).
  PairingDisclosure(QWidget* content, QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void render(bool expanded);

  QToolButton& header() { return *header_; }
  QWidget& content() { return *content_; }

signals:
  // The person asked for the other state.
  void toggled(bool expanded);

private:
  bool expanded_ = false;
  QToolButton* header_;
  QWidget* content_;
};

// One line of pairing status (a catalogue text), in the secondary colour,
// wrapping.
class PairingStatusView : public QLabel {
  Q_OBJECT

public:
  explicit PairingStatusView(QWidget* parent = nullptr);
};

// The nearby computers that are not paired yet, one row each: its name as
// it advertises it (plain, cut text), its system version when it tells one,
// and a mark on the chosen one. The list's height follows the number of
// rows (three at most, then it scrolls). A row is chosen and un-chosen by
// the list's selection, which a click and assistive technology (toggling
// the row) both change; the list reports each choice the person makes.
class PairingNearbyList : public QListWidget {
  Q_OBJECT

public:
  explicit PairingNearbyList(QWidget* parent = nullptr);
  // Shows `computers` with `chosen` marked.
  void render(const std::vector<PairingCoordinator::NearbyComputer>& computers, const std::optional<Uuid>& chosen);
  void retranslate();

signals:
  // The person clicked (or toggled) the row of `computer`.
  void rowClicked(const Uuid& computer);

private:
  void selectionChangedByPerson(const QItemSelection& selected, const QItemSelection& deselected);
  QWidget* rowFor(const PairingCoordinator::NearbyComputer& computer, bool chosen) const;
  void showChosen(const std::optional<Uuid>& chosen);

  std::vector<PairingCoordinator::NearbyComputer> shown_;
  std::optional<Uuid> chosen_;
};

}  // namespace quandrel
