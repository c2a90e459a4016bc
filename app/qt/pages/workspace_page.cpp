#include "app/qt/pages/workspace_page.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt/pages/page_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kPageComment = "Workspace page";
constexpr TextKey kPageTitle = "Your workspace";
constexpr TextKey kPageSubtitle =
    "Drag each computer to where it sits on your desk. Move through the matching edge to control it.";
constexpr TextKey kStartPairing = "Start Pairing";
constexpr TextKey kDisplaysHint =
    "Your displays follow this desktop's display arrangement. Place other computers beyond them.";
constexpr TextKey kDisplaySettings = "Display Settings";
constexpr TextKey kStartPairingHint = "Start pairing to build your workspace.";
constexpr TextKey kSelectHint = "Select a computer to see its connection and sharing options.";

QString workspacePageText(TextKey english) { return pageText(english, kPageComment); }

}  // namespace

WorkspacePage::WorkspacePage(const WorkspaceActions& actions, QWidget* parent)
    : QScrollArea(parent),
      actions_(actions.arrangement),
      arrangement_(new ArrangementEditor(actions.arrangement)),
      thisComputer_(new ThisComputerBox({.settings = actions.settings,
                                         .pairing = actions.pairing,
                                         .presence = actions.presence,
                                         .screen = actions.screen})),
      device_(new DevicePanel(actions)),
      placeholder_(new QLabel) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);
  column->addWidget(buildTitleRow());

  arrangement_->setFixedHeight(kEditorHeight);
  column->addWidget(arrangement_);
  connect(arrangement_, &ArrangementEditor::peerChosen, this, &WorkspacePage::peerSelected);
  connect(arrangement_, &ArrangementEditor::thisComputerChosen, this, &WorkspacePage::thisComputerSelected);
  connect(arrangement_, &ArrangementEditor::nothingChosen, this, &WorkspacePage::selectionCleared);

  column->addWidget(buildDisplayHint());
  column->addWidget(device_);
  connect(device_, &DevicePanel::forgotten, this, &WorkspacePage::selectionCleared);
  column->addWidget(thisComputer_);
  placeholder_->setWordWrap(true);
  placeholder_->setForegroundRole(QPalette::PlaceholderText);
  placeholder_->setContentsMargins(16, 16, 16, 16);
  placeholder_->setAutoFillBackground(true);
  column->addWidget(placeholder_);
  column->addStretch(1);
  setWidget(page);
  retranslate();
}

QWidget* WorkspacePage::buildTitleRow() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_ = new QLabel;
  QFont large = title_->font();
  large.setBold(true);
  large.setPointSizeF(large.pointSizeF() * 1.8);
  title_->setFont(large);
  subtitle_ = new QLabel;
  subtitle_->setWordWrap(true);
  subtitle_->setForegroundRole(QPalette::PlaceholderText);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  line->addLayout(texts, 1);
  startPairing_ = new QPushButton;
  startPairing_->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
  connect(startPairing_, &QPushButton::clicked, this, &WorkspacePage::startPairingRequested);
  line->addWidget(startPairing_, 0, Qt::AlignTop);
  return row;
}

QWidget* WorkspacePage::buildDisplayHint() {
  displayHint_ = new QWidget;
  auto* line = new QHBoxLayout(displayHint_);
  line->setContentsMargins(0, 0, 0, 0);
  displayHintText_ = new QLabel;
  displayHintText_->setWordWrap(true);
  displayHintText_->setForegroundRole(QPalette::PlaceholderText);
  displaySettings_ = new QPushButton;
  connect(displaySettings_, &QPushButton::clicked, this, [this] { actions_.openDisplaySettings(); });
  line->addWidget(displayHintText_, 1);
  line->addWidget(displaySettings_);
  return displayHint_;
}

void WorkspacePage::render(const WorkspacePageInput& input, const WorkspaceViewState& view) {
  hasPeers_ = !input.peers.empty();
  arrangement_->setFixedHeight(input.displaysInSeveralRows ? kTallEditorHeight : kEditorHeight);
  arrangement_->render(input.grid, view.selectedPeer);
  displayHint_->setVisible(input.severalDisplays);
  displaySettings_->setVisible(input.displaySettingsAvailable);

  // The panel: a selected paired computer that exists, else this
  // computer's box when selected, else the placeholder.
  const auto selected = view.selectedPeer ? input.peers.find(*view.selectedPeer) : input.peers.end();
  const bool showsPeer = selected != input.peers.end();
  device_->setVisible(showsPeer);
  if (showsPeer) device_->render(selected->second);
  const bool showsThisComputer = !showsPeer && view.selectedThisComputer;
  thisComputer_->setVisible(showsThisComputer);
  if (showsThisComputer) thisComputer_->render(input.thisComputer);
  placeholder_->setVisible(!showsPeer && !showsThisComputer);
  placeholder_->setText(workspacePageText(hasPeers_ ? kSelectHint : kStartPairingHint));
}

void WorkspacePage::retranslate() {
  title_->setText(workspacePageText(kPageTitle));
  subtitle_->setText(workspacePageText(kPageSubtitle));
  startPairing_->setText(workspacePageText(kStartPairing));
  displayHintText_->setText(workspacePageText(kDisplaysHint));
  displaySettings_->setText(workspacePageText(kDisplaySettings));
  placeholder_->setText(workspacePageText(hasPeers_ ? kSelectHint : kStartPairingHint));
  arrangement_->retranslate();
  thisComputer_->retranslate();
  device_->retranslate();
}

}  // namespace quandrel
