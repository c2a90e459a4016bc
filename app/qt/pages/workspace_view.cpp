#include "app/qt/pages/workspace_view.h"

#include <QFrame>
#include <QHBoxLayout>

#include "app/qt/texts/workspace_texts.h"
#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kAlertComment = "Workspace window";
constexpr TextKey kOk = "OK";

}  // namespace

WorkspaceView::WorkspaceView(const WorkspaceActions& actions, AppLocalization& localization, UserDefaults& defaults,
                             QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      sidebar_(new WorkspaceSidebar),
      pages_(new QStackedWidget),
      workspacePage_(new WorkspacePage(actions)),
      settingsPage_(new SettingsPage(actions, localization, defaults)) {
  setMinimumSize(kMinimumSize);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(sidebar_);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::VLine);
  divider->setFrameShadow(QFrame::Plain);
  row->addWidget(divider);
  pages_->addWidget(workspacePage_);
  pages_->addWidget(settingsPage_);
  row->addWidget(pages_, 1);
  sheet_ = new PairingSheet(actions.pairing, this);

  connect(sidebar_, &WorkspaceSidebar::sectionChosen, this, &WorkspaceView::showSection);
  connect(workspacePage_, &WorkspacePage::startPairingRequested, this, &WorkspaceView::startPairing);
  connect(settingsPage_, &SettingsPage::startPairingRequested, this, &WorkspaceView::startPairing);
  connect(workspacePage_, &WorkspacePage::peerSelected, this, [this](const Uuid& peer) { selectPeer(peer, false); });
  connect(workspacePage_, &WorkspacePage::thisComputerSelected, this, [this] { selectPeer(std::nullopt, true); });
  connect(workspacePage_, &WorkspacePage::selectionCleared, this, [this] { selectPeer(std::nullopt, false); });
  connect(sheet_, &PairingSheet::dismissed, this, [this] { state_.importing = false; });
  connect(sheet_, &PairingSheet::openWorkspaceRequested, this, [this] { showSection(WorkspaceSection::workspace); });
}

WorkspaceView::~WorkspaceView() = default;

void WorkspaceView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (input_ && !appeared_) appear();
}

// The first render while shown: the section a relaunch carried, then the
// first-pairing flow if the model asks for it.
void WorkspaceView::appear() {
  appeared_ = true;
  state_.section = sectionFromRawValue(input_->savedSection);
  renderPages();
  openFirstPairingIfRequested();
}

void WorkspaceView::render(const WorkspaceWindowInput& input) {
  const bool requestChanged = input.firstPairingRequested != firstPairingRequested_;
  const bool finishedNow = input.pairingFinished && !pairingFinished_;
  firstPairingRequested_ = input.firstPairingRequested;
  pairingFinished_ = input.pairingFinished;
  const auto paired = input.pairedComputer;
  input_ = input;
  if (!appeared_) {
    if (isVisible()) appear();
    return;
  }
  renderPages();
  if (requestChanged) openFirstPairingIfRequested();
  if (finishedNow) {
    sheet_->showConfirmation();
    selectPeer(paired, false);
  }
  if (input_->error && !alert_) showAlert();
  if (input_->error && alert_) alert_->setText(text(*input_->error));
}

void WorkspaceView::renderPages() {
  const WorkspaceWindowInput& input = *input_;
  sidebar_->render(state_.section, input.listening);
  pages_->setCurrentWidget(state_.section == WorkspaceSection::settings ? static_cast<QWidget*>(settingsPage_)
                                                                        : workspacePage_);
  workspacePage_->render(input.workspace, state_);
  settingsPage_->render(input.settings);
  sheet_->render(input.sheet);
}

void WorkspaceView::openFirstPairingIfRequested() {
  if (!input_ || !input_->firstPairingRequested || state_.importing) return;
  actions_.pairing.firstPairingOpened();
  state_.section = WorkspaceSection::workspace;
  state_.importing = true;
  renderPages();
  sheet_->present(true, input_->sheet);
}

void WorkspaceView::startPairing() {
  actions_.pairing.dismissFirstPairing();
  if (state_.importing) return;
  state_.importing = true;
  if (input_) sheet_->present(false, input_->sheet);
}

void WorkspaceView::showSection(WorkspaceSection section) {
  const bool changed = section != state_.section;
  state_.section = section;
  if (changed) actions_.permissions.sectionShown(section);
  if (input_) renderPages();
}

void WorkspaceView::selectPeer(const std::optional<Uuid>& peer, bool thisComputer) {
  state_.selectedPeer = peer;
  state_.selectedThisComputer = thisComputer;
  if (input_) renderPages();
}

bool WorkspaceView::sheetShown() const { return sheet_->isVisible(); }

// The model's error, worded by the catalogue, in one window-modal alert;
// however it closes, the error goes.
void WorkspaceView::showAlert() {
  auto* box = new QMessageBox(QMessageBox::Warning, uiText("Quandrel"), text(*input_->error), QMessageBox::NoButton,
                              this);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* ok = box->addButton(uiText(kOk, kAlertComment), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  connect(box, &QMessageBox::finished, this, [this] { actions_.settings.clearError(); });
  alert_ = box;
  box->open();
}

void WorkspaceView::retranslate() {
  sidebar_->retranslate();
  workspacePage_->retranslate();
  settingsPage_->retranslate();
  sheet_->retranslate();
  if (input_ && appeared_) renderPages();
}

}  // namespace quandrel
