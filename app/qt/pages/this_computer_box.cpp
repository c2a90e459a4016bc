#include "app/qt/pages/this_computer_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/rename_popup.h"
#include "app/qt/pages/setting_controls.h"
#include "app/qt/texts/presence_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "engine/presence/closed_lid_keep_awake.h"

namespace quandrel {

namespace {

constexpr std::string_view kThisComputerComment = "This Computer";
constexpr TextKey kBoxTitle = "This Computer";
constexpr TextKey kRename = "Rename this computer";
constexpr TextKey kNamePlaceholder = "Computer name";
constexpr TextKey kRenameExplained =
    "Changes this computer\u2019s name in Quandrel, not its host name. Paired computers see it unless they set their "
    "own alias.";
constexpr TextKey kResetName = "Reset Name";
constexpr TextKey kCancel = "Cancel";
constexpr TextKey kSave = "Save";
constexpr TextKey kBlockTitle = "Block control of this computer from all other computers";
constexpr TextKey kBlockHelp =
    "Immediately stops incoming pointer, keyboard and shared-app control, Keep Awake requests and remote updates. "
    "Your individual permissions are kept. You can still control other computers; screen viewing and "
    "clipboard/files have their own permissions.";
constexpr TextKey kKeepAwakeTitle = "Keep Awake";
constexpr TextKey kKeepAwakeHelp =
    "Keep this computer and its display awake while Quandrel is active, even when other computers are offline. You "
    "can also change this from an authorized paired computer. Does not override manual sleep, lid closure or screen "
    "lock.";
constexpr TextKey kAutomaticKeepAwake = "Automatically enabled for closed-lid screen sharing.";
constexpr TextKey kKeepAwakeActive = "Active on this computer";
constexpr TextKey kKeepAwakeUnconfirmed = "Enabled, but the system has not confirmed Keep Awake.";
constexpr TextKey kHelperExplained =
    "The power helper keeps this computer awake with its lid closed, on external power only. It temporarily blocks "
    "manual sleep and restores normal sleep when protection is no longer needed or Quandrel stops.";
constexpr TextKey kFocusTitle = "Use separate app focus during remote control";
constexpr TextKey kFocusHelp =
    "Focus Quandrel while controlling another computer so the previous app\u2019s shortcut exclusions do not apply. "
    "Restore the previous app when you return, unless you switched apps yourself. Applies to screen sharing and "
    "pointer-only control. Shared-app windows already have their own focus.";

QString boxText(TextKey english) { return pageText(english, kThisComputerComment); }

}  // namespace

ThisComputerBox::ThisComputerBox(Actions actions, QWidget* parent)
    : QGroupBox(parent),
      actions_(actions),
      name_(new PeerTextLabel),
      rename_(new QToolButton),
      block_(new SettingToggle),
      keepAwake_(new SettingToggle),
      automaticLine_(captionLabel()),
      activeLine_(captionLabel()),
      closedLid_(new QWidget),
      closedLidStatus_(captionLabel()),
      closedLidApproval_(captionLabel()),
      focus_(new SettingToggle),
      sharingNote_(new SharingAvailabilityNote) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(12);

  auto* nameRow = new QHBoxLayout;
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  rename_->setAutoRaise(true);
  rename_->setIcon(symbolIcon(SettingSymbol::pencil, secondaryColor(*rename_)));
  connect(rename_, &QToolButton::clicked, this, &ThisComputerBox::openRename);
  nameRow->addWidget(name_, 1);
  nameRow->addWidget(rename_);
  column->addLayout(nameRow);

  column->addWidget(block_);
  connect(block_, &SettingToggle::toggled, this, [this](bool on) { actions_.settings.setBlocksIncomingControl(on); });

  auto* awake = new QVBoxLayout;
  awake->setSpacing(6);
  awake->addWidget(keepAwake_);
  awake->addWidget(automaticLine_);
  awake->addWidget(activeLine_);
  column->addLayout(awake);
  connect(keepAwake_, &SettingToggle::toggled, this, [this](bool on) { actions_.presence.setLocalKeepAwake(on); });

  auto* lid = new QVBoxLayout(closedLid_);
  lid->setContentsMargins(0, 0, 0, 0);
  lid->setSpacing(6);
  lid->addWidget(closedLidStatus_);
  lid->addWidget(closedLidApproval_);
  column->addWidget(closedLid_);

  column->addWidget(focus_);
  column->addWidget(sharingNote_);
  connect(focus_, &SettingToggle::toggled, this, [this](bool on) { actions_.screen.setSeparateControlFocus(on); });
  retranslate();
}

void ThisComputerBox::render(const ThisComputerInput& input) {
  localName_ = input.localName;
  name_->setPeerText(localName_);
  block_->render(input.blocksIncomingControl);
  const bool automatic = input.automaticKeepAwake;
  keepAwake_->render(input.keepAwakeEnabled, !automatic);
  automaticLine_->setVisible(automatic);
  activeLine_->setVisible(input.keepAwakeEnabled);
  activeLine_->setText(boxText(input.keepAwakeActive ? kKeepAwakeActive : kKeepAwakeUnconfirmed));
  closedLid_->setVisible(automatic || input.screenShared);
  const auto status = input.closedLidStatus;
  closedLidStatus_->setText(catalogueText(english(status)));
  // What the helper lacks and what to do; its registration is read again
  // every 15 s while protection is wanted (as it is while this shows).
  const bool approval = status == ClosedLidKeepAwake::Status::approval;
  const QString lacking = closedLidSetupText(input.closedLidRegistration);
  closedLidApproval_->setText(lacking.isEmpty() ? boxText(kHelperExplained)
                                                : lacking + QLatin1Char(' ') + boxText(kHelperExplained));
  closedLidApproval_->setVisible(approval);
  focus_->render(input.separateControlFocus);
  sharingNote_->render(input.sharing);
}

void ThisComputerBox::retranslate() {
  setTitle(boxText(kBoxTitle));
  sharingNote_->retranslate();
  rename_->setToolTip(boxText(kRename));
  rename_->setAccessibleName(boxText(kRename));
  block_->setTexts(boxText(kBlockTitle), boxText(kBlockHelp));
  keepAwake_->setTexts(boxText(kKeepAwakeTitle), boxText(kKeepAwakeHelp));
  automaticLine_->setText(boxText(kAutomaticKeepAwake));
  focus_->setTexts(boxText(kFocusTitle), boxText(kFocusHelp));
}

// The rename popup: "Save" or Return saves the typed name, "Reset Name" the
// empty one (the computer's own name then shows again).
void ThisComputerBox::openRename() {
  if (popup_) popup_->close();
  const RenamePopupTexts texts{boxText(kRename),    boxText(kNamePlaceholder), boxText(kRenameExplained),
                               boxText(kResetName), boxText(kCancel),          boxText(kSave)};
  popup_ = openRenamePopup(*rename_, texts, localName_, [this](const std::string& name) { saveName(name); });
  nameField_ = popup_->findChild<QLineEdit*>(QStringLiteral("renameField"));
}

void ThisComputerBox::saveName(const std::string& name) {
  if (popup_) popup_->close();
  actions_.pairing.renameLocal(name);
}

}  // namespace quandrel
