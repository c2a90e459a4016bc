#include "app/qt/pages/inspector_header.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/rename_popup.h"

namespace quandrel {

namespace {

constexpr std::string_view kHeaderComment = "Device inspector";
constexpr TextKey kHeaderRenameComputer = "Rename Computer";
constexpr TextKey kHeaderComputerName = "Computer name";
constexpr TextKey kHeaderRenameExplained =
    "Only changes the name on this computer. Leave empty to use the original name.";
constexpr TextKey kHeaderResetName = "Reset Name";
constexpr TextKey kHeaderCancel = "Cancel";
constexpr TextKey kHeaderSave = "Save";
constexpr TextKey kHeaderForget = "Forget";
constexpr TextKey kHeaderResetSettingsEllipsis = "Reset settings\u2026";
constexpr TextKey kHeaderResetSettings = "Reset settings";
constexpr TextKey kHeaderResetTitle = "Reset this computer\u2019s settings?";
constexpr TextKey kHeaderResetMessage =
    "Restores incoming control to the pairing-role default and restores clipboard, files and screen-access "
    "defaults. Turns off automatic screen viewing and Keep Awake; removes shortcuts and shared-app selections. "
    "Pairing, name, position and the global control block are kept. The other computer\u2019s settings do not "
    "change.";

QString headerText(TextKey english) { return pageText(english, kHeaderComment); }

}  // namespace

InspectorHeader::InspectorHeader(Actions actions, QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      name_(new PeerTextLabel),
      rename_(new QToolButton),
      badge_(new PeerStatusBadge),
      forget_(new QPushButton),
      reset_(new QPushButton) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);
  auto* left = new QVBoxLayout;
  left->setSpacing(3);
  auto* nameLine = new QHBoxLayout;
  QFont title = name_->font();
  title.setBold(true);
  title.setPointSizeF(title.pointSizeF() * 1.4);
  name_->setFont(title);
  rename_->setAutoRaise(true);
  rename_->setIcon(symbolIcon(SettingSymbol::pencil, secondaryColor(*rename_)));
  nameLine->addWidget(name_, 1);
  nameLine->addWidget(rename_);
  left->addLayout(nameLine);
  left->addWidget(badge_);
  row->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  right->setSpacing(8);
  right->addWidget(forget_, 0, Qt::AlignRight);
  right->addWidget(reset_, 0, Qt::AlignRight);
  row->addLayout(right);
  row->setAlignment(right, Qt::AlignTop);
  connect(rename_, &QToolButton::clicked, this, &InspectorHeader::openRename);
  connect(forget_, &QPushButton::clicked, this, [this] {
    if (!peer_) return;
    const Uuid peer = *peer_;
    closeTransients();
    actions_.pairing.forget(peer);
    emit forgotten();
  });
  connect(reset_, &QPushButton::clicked, this, &InspectorHeader::confirmReset);
  retranslate();
}

void InspectorHeader::render(const InspectedPeer& peer, const QString& placement) {
  if (peer_ && *peer_ != peer.id()) closeTransients();
  peer_ = peer.id();
  name_text_ = peer.name;
  name_->setPeerText(peer.name);
  badge_->render(peer.connected, placement);
}

void InspectorHeader::retranslate() {
  rename_->setToolTip(headerText(kHeaderRenameComputer));
  rename_->setAccessibleName(headerText(kHeaderRenameComputer));
  forget_->setText(headerText(kHeaderForget));
  reset_->setText(headerText(kHeaderResetSettingsEllipsis));
  badge_->retranslate();
}

void InspectorHeader::closeTransients() {
  if (popup_) popup_->close();
  if (confirmation_) confirmation_->close();
}

void InspectorHeader::openRename() {
  if (!peer_) return;
  if (popup_) popup_->close();
  const RenamePopupTexts texts{headerText(kHeaderRenameComputer),  headerText(kHeaderComputerName),
                               headerText(kHeaderRenameExplained), headerText(kHeaderResetName),
                               headerText(kHeaderCancel),          headerText(kHeaderSave)};
  popup_ = openRenamePopup(*rename_, texts, name_text_, [this, peer = *peer_](const std::string& name) {
    actions_.settings.renamePeer(peer, name);
  });
}

void InspectorHeader::confirmReset() {
  if (!peer_) return;
  if (confirmation_) confirmation_->close();
  auto* box = new QMessageBox(QMessageBox::Warning, headerText(kHeaderResetTitle), headerText(kHeaderResetMessage),
                              QMessageBox::NoButton, window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setTextFormat(Qt::PlainText);
  box->addButton(headerText(kHeaderCancel), QMessageBox::RejectRole);
  auto* confirm = box->addButton(headerText(kHeaderResetSettings), QMessageBox::DestructiveRole);
  connect(confirm, &QPushButton::clicked, this, [this, peer = *peer_] { actions_.settings.resetSettings(peer); });
  confirmation_ = box;
  box->open();
}

}  // namespace quandrel
