#include "app/qt/pages/this_computer_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/texts/presence_texts.h"
#include "app/qt/texts/text_catalogue.h"
#include "engine/presence/closed_lid_keep_awake.h"

namespace quandrel {

namespace {

constexpr std::string_view kThisComputerComment = "This Computer";
constexpr std::string_view kBoxTitle = "This Computer";
constexpr std::string_view kRename = "Rename this computer";
constexpr std::string_view kNamePlaceholder = "Computer name";
constexpr std::string_view kRenameExplained =
    "Changes this computer\u2019s name in Quandrel, not its host name. Paired computers see it unless they set their "
    "own alias.";
constexpr std::string_view kResetName = "Reset Name";
constexpr std::string_view kCancel = "Cancel";
constexpr std::string_view kSave = "Save";
constexpr std::string_view kBlockTitle = "Block control of this computer from all other computers";
constexpr std::string_view kBlockHelp =
    "Immediately stops incoming pointer, keyboard and shared-app control, Keep Awake requests and remote updates. "
    "Your individual permissions are kept. You can still control other computers; screen viewing and "
    "clipboard/files have their own permissions.";
constexpr std::string_view kKeepAwakeTitle = "Keep Awake";
constexpr std::string_view kKeepAwakeHelp =
    "Keep this computer and its display awake while Quandrel is active, even when other computers are offline. You "
    "can also change this from an authorized paired computer. Does not override manual sleep, lid closure or screen "
    "lock.";
constexpr std::string_view kAutomaticKeepAwake = "Automatically enabled for closed-lid screen sharing.";
constexpr std::string_view kKeepAwakeActive = "Active on this computer";
constexpr std::string_view kKeepAwakeUnconfirmed = "Enabled, but the system has not confirmed Keep Awake.";
constexpr std::string_view kHelperApproval =
    "The power helper needs an administrator's approval and external power. It temporarily blocks manual sleep and "
    "restores normal sleep when protection is no longer needed or Quandrel stops.";
constexpr std::string_view kSetUpClosedLid = "Set Up Closed-Lid Protection";
constexpr std::string_view kFocusTitle = "Use separate app focus during remote control";
constexpr std::string_view kFocusHelp =
    "Focus Quandrel while controlling another computer so the previous app\u2019s shortcut exclusions do not apply. "
    "Restore the previous app when you return, unless you switched apps yourself. Applies to screen sharing and "
    "pointer-only control. Shared-app windows already have their own focus.";
constexpr int kRenameWidth = 370;

QString boxText(std::string_view english) { return pageText(english, kThisComputerComment); }

QLabel* captionLine() {
  auto* label = new QLabel;
  label->setWordWrap(true);
  QFont small = label->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  label->setFont(small);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

}  // namespace

ThisComputerBox::ThisComputerBox(WorkspaceActions& actions, QWidget* parent)
    : QGroupBox(parent),
      actions_(actions),
      name_(new PeerTextLabel),
      rename_(new QToolButton),
      block_(new SettingToggle),
      keepAwake_(new SettingToggle),
      automaticLine_(captionLine()),
      activeLine_(captionLine()),
      closedLid_(new QWidget),
      closedLidStatus_(captionLine()),
      closedLidApproval_(captionLine()),
      closedLidSetup_(new QPushButton),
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
  rename_->setText(QString::fromUtf8("\u270E"));
  connect(rename_, &QToolButton::clicked, this, &ThisComputerBox::openRename);
  nameRow->addWidget(name_, 1);
  nameRow->addWidget(rename_);
  column->addLayout(nameRow);

  column->addWidget(block_);
  connect(block_, &SettingToggle::toggled, this, [this](bool on) { actions_.setBlocksIncomingControl(on); });

  auto* awake = new QVBoxLayout;
  awake->setSpacing(6);
  awake->addWidget(keepAwake_);
  awake->addWidget(automaticLine_);
  awake->addWidget(activeLine_);
  column->addLayout(awake);
  connect(keepAwake_, &SettingToggle::toggled, this, [this](bool on) { actions_.setLocalKeepAwake(on); });

  auto* lid = new QVBoxLayout(closedLid_);
  lid->setContentsMargins(0, 0, 0, 0);
  lid->setSpacing(6);
  lid->addWidget(closedLidStatus_);
  lid->addWidget(closedLidApproval_);
  lid->addWidget(closedLidSetup_, 0, Qt::AlignLeft);
  column->addWidget(closedLid_);
  connect(closedLidSetup_, &QPushButton::clicked, this, [this] { actions_.approveClosedLidProtection(); });

  column->addWidget(focus_);
  column->addWidget(sharingNote_);
  connect(focus_, &SettingToggle::toggled, this, [this](bool on) { actions_.setSeparateControlFocus(on); });
  retranslate();
}

void ThisComputerBox::render(const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  localName_ = input.localName;
  name_->setPeerText(localName_);
  block_->render(input.preferences.blockIncomingControl.value_or(false));
  const bool automatic = !input.automaticLidClaims.empty();
  keepAwake_->render(state.presence.keepAwakeEnabled, !automatic);
  automaticLine_->setVisible(automatic);
  activeLine_->setVisible(state.presence.keepAwakeEnabled);
  activeLine_->setText(boxText(state.presence.keepAwakeActive ? kKeepAwakeActive : kKeepAwakeUnconfirmed));
  closedLid_->setVisible(automatic || !state.rules.sharingScreen.empty());
  const auto status = state.presence.closedLidStatus;
  closedLidStatus_->setText(catalogueText(english(status)));
  const bool approval = status == ClosedLidKeepAwake::Status::approval;
  closedLidApproval_->setVisible(approval);
  closedLidSetup_->setVisible(approval);
  focus_->render(input.preferences.usesSeparateControlFocus());
  sharingNote_->render(state.apps.sharing);
}

void ThisComputerBox::retranslate() {
  setTitle(boxText(kBoxTitle));
  sharingNote_->retranslate();
  rename_->setToolTip(boxText(kRename));
  rename_->setAccessibleName(boxText(kRename));
  block_->setTexts(boxText(kBlockTitle), boxText(kBlockHelp));
  keepAwake_->setTexts(boxText(kKeepAwakeTitle), boxText(kKeepAwakeHelp));
  automaticLine_->setText(boxText(kAutomaticKeepAwake));
  closedLidApproval_->setText(boxText(kHelperApproval));
  closedLidSetup_->setText(boxText(kSetUpClosedLid));
  focus_->setTexts(boxText(kFocusTitle), boxText(kFocusHelp));
}

// The rename popup: it goes when the person clicks elsewhere, keeping the
// old name; "Save" or Return saves the typed name, "Reset Name" the empty
// one (the computer's own name then shows again).
void ThisComputerBox::openRename() {
  if (popup_) popup_->close();
  auto* popup = new QFrame(this, Qt::Popup);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::StyledPanel);
  popup->setFixedWidth(kRenameWidth);
  auto* column = new QVBoxLayout(popup);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(12);
  auto* heading = new QLabel(boxText(kRename));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  auto* field = new QLineEdit(QString::fromStdString(localName_));
  field->setPlaceholderText(boxText(kNamePlaceholder));
  field->setAccessibleName(boxText(kNamePlaceholder));
  auto* explained = captionLine();
  explained->setText(boxText(kRenameExplained));
  auto* buttons = new QHBoxLayout;
  auto* reset = new QPushButton(boxText(kResetName));
  auto* cancel = new QPushButton(boxText(kCancel));
  auto* save = new QPushButton(boxText(kSave));
  save->setDefault(true);
  buttons->addWidget(reset);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addWidget(heading);
  column->addWidget(field);
  column->addWidget(explained);
  column->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, [this, field] { saveName(field->text().toStdString()); });
  connect(field, &QLineEdit::returnPressed, this, [this, field] { saveName(field->text().toStdString()); });
  connect(reset, &QPushButton::clicked, this, [this] { saveName({}); });
  connect(cancel, &QPushButton::clicked, popup, &QFrame::close);
  popup->adjustSize();
  popup->move(rename_->mapToGlobal(QPoint(0, rename_->height())));
  popup_ = popup;
  nameField_ = field;
  popup->show();
  field->setFocus();
  field->selectAll();
}

void ThisComputerBox::saveName(const std::string& name) {
  if (popup_) popup_->close();
  actions_.renameLocal(name);
}

}  // namespace quandrel
