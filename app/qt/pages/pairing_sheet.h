#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <memory>
#include <optional>
#include <vector>

#include "app/pairing_state.h"
#include "app/peer_set.h"
#include "app/qt/pages/initial_sheet_focus.h"
#include "app/qt/pages/pairing_sheet_views.h"
#include "app/qt/pages/role_picker.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/qt/pages/workspace_view_state.h"
#include "app/qt/texts/app_catalogue.h"

namespace quandrel {

// What the add-device sheet shows: the pairing's state, which computers are
// paired already, whether incoming control is blocked, and this computer's
// name and addresses. The sheet keeps it between renders, so it is only
// this slice of what the window renders.
struct PairingSheetInput {
  PairingState pairing;
  PeerSet paired;
  bool blocksIncomingControl = false;
  std::string localName;
  std::vector<std::string> localAddresses;
};

// The add-device sheet: the window-modal dialog through which this computer
// is paired with another, in three pages (preparation and role, the PIN
// exchange, the confirmation) and two modes. Manual mode starts at the
// preparation page; first-pairing mode (the model asked for it) starts at
// the PIN exchange with a welcome, a collapsible role choice, and this
// computer's PIN shown once another unpaired computer is near (or asked
// for).
//
// It never talks to the network: it renders the model's pairing state and
// acts through PairingActions. A PIN is sent only when it is exactly six
// ASCII digits and a nearby computer still listed is chosen, or a usable
// address typed (FirstPairingOnboarding::canEnterPIN). Peer names are shown
// as plain, cut text. Closing it, however that happens, ends the pairing
// window (and any exchange) and leaves first-pairing mode. Made once with
// the window and kept; its state lasts as long as it does. GUI thread only.
class PairingSheet : public QDialog {
  Q_OBJECT

public:
  static constexpr int kWidth = 560;
  static constexpr int kScrollHeight = 530;
  static constexpr int kPinFieldWidth = 135;

  PairingSheet(PairingActions& actions, QWidget* parent);
  ~PairingSheet() override;

  // Shows the sheet in first-pairing (`automatic`) or manual mode, set up
  // afresh: no chosen computer, no typed PIN, the first page of the mode;
  // first-pairing mode opens a pairing window at once.
  void present(bool automatic, const PairingSheetInput& input);
  void render(const PairingSheetInput& input);
  // The model's last pairing finished: the confirmation page.
  void showConfirmation();
  void retranslate();

  const PairingSheetState& state() const { return state_; }

  // For the window's tests.
  QPushButton& primaryButton() { return *primary_; }
  QPushButton& backButton() { return *back_; }
  QPushButton& cancelRequestButton() { return *cancelRequest_; }
  QPushButton& closeButton() { return *close_; }
  QPushButton& newPinButton() { return *newPin_; }
  QPushButton& showCodeButton() { return *showCode_; }
  QLineEdit& pinField() { return *pinField_; }
  QLineEdit& addressField() { return *addressField_; }
  PairingNearbyList& nearbyList() { return *nearby_; }
  PairingDisclosure& addressSection() { return *addressSection_; }
  PairingDisclosure& roleSection() { return *roleSection_; }
  RolePicker& firstRolePicker() { return *rolePicker_; }
  RolePicker& expandedRolePicker() { return *disclosedRolePicker_; }
  QGroupBox& pinBox() { return *pinBox_; }
  QLabel& pinLabel() { return *pinDigits_; }
  QLabel& statusLine() { return *status_; }
  FirstPairingWelcome& welcome() { return *welcome_; }
  QScrollArea& scrollArea() { return *scroll_; }
  // Whether the PIN may be sent now ("Pair Computer").
  bool canPair() const;

signals:
  // The person asked for the workspace page ("Open workspace").
  void openWorkspaceRequested();
  // The sheet was closed, however; the pairing window has been ended.
  void dismissed();

protected:
  void done(int result) override;

private:
  QWidget* buildPreparation();
  QWidget* buildExchange();
  QWidget* buildPinBox();
  QWidget* buildAddressSection();
  QWidget* buildConnected();
  QWidget* buildButtons();
  void refresh();
  void refreshExchange();
  // Scrolls `widget` into view once the page is laid out.
  void reveal(QWidget* widget);
  void refreshButtons();
  void setStep(int step);
  void chooseRole(PairingRole role);
  void rowClicked(const Uuid& computer);
  void addressSectionToggled(bool expanded);
  void primaryPressed();
  void pair();
  // Derived values over the last rendered state.
  std::vector<PairingCoordinator::NearbyComputer> unpairedNearby() const;
  bool hasDiscoveredUnpaired() const;
  bool canEnterPin() const;

  PairingActions& actions_;
  PairingSheetState state_;
  PairingSheetInput input_;
  bool hadDiscoveredUnpaired_ = false;
  // The person acted in this presentation (sent a PIN, asked for a new one,
  // cancelled a request): from then on a new status, the answer, is
  // scrolled into view. What the sheet's opening itself reports is not.
  bool acted_ = false;
  QPointer<InitialSheetFocusAnchor> focusAnchor_;

  QScrollArea* scroll_;
  QLabel* title_;
  QWidget* preparation_;
  QWidget* exchange_;
  QWidget* connected_;
  // Preparation.
  std::vector<std::pair<QLabel*, TextKey>> fixedTexts_;
  RolePicker* rolePicker_;
  // Exchange.
  QWidget* manualHeading_;
  QWidget* firstPairingHeading_;
  FirstPairingWelcome* welcome_;
  PairingDisclosure* roleSection_;
  RolePicker* disclosedRolePicker_;
  QGroupBox* pinBox_;
  QLabel* pinOwner_;
  QLabel* pinDigits_;
  QPushButton* newPin_;
  QPushButton* showCode_;
  QPushButton* newPinAlone_;
  QLabel* hint_;
  PairingNearbyList* nearby_;
  QLabel* noneNearby_;
  PairingDisclosure* addressSection_;
  QLabel* ownAddresses_;
  QLineEdit* addressField_;
  QWidget* pinEntry_;
  QLabel* pinEntryLabel_;
  QLineEdit* pinField_;
  PairingStatusView* status_;
  // Connected.
  QLabel* blockedNote_;
  // Buttons.
  QPushButton* back_;
  QPushButton* cancelRequest_;
  QPushButton* close_;
  QPushButton* primary_;
};

}  // namespace quandrel
