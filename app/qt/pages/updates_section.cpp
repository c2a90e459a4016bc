#include "app/qt/pages/updates_section.h"

#include <QFrame>
#include <QHBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/peer_text.h"
#include "app/qt/pages/setting_controls.h"
#include "app/qt/texts/text_catalogue.h"
#include "app/qt/texts/updates_texts.h"

namespace quandrel {

namespace {

constexpr std::string_view kUpdatesComment = "Workspace update status";
constexpr TextKey kUpdatesTitle = "Updates";
constexpr TextKey kUpdatesCheck = "Check for Updates\u2026";
constexpr TextKey kUpdatesUpdateAll = "Update all connected";
constexpr TextKey kUpdatesUpdateAllHelp =
    "Update connected computers, then this computer. Quandrel restarts after installation.";
constexpr TextKey kUpdatesStopWaiting = "Stop waiting";
constexpr TextKey kUpdatesStopWaitingHelp = "Unlock local updates without interrupting updates on other computers.";
constexpr TextKey kUpdatesAutomatic = "Automatically check for updates";
constexpr TextKey kUpdatesAutomaticHelp = "Look for a new version in the background.";
constexpr TextKey kUpdatesCaption = "You choose when to install and restart Quandrel.";
constexpr TextKey kUpdatesThisComputer = "This Computer";
constexpr TextKey kUpdatesVersion = "Version %@";
constexpr TextKey kUpdatesLastKnownVersion = "Last known version %@";
constexpr TextKey kUpdatesVersionUnavailable = "Version unavailable";
constexpr TextKey kUpdatesWaitingForConnected = "Waiting for connected computers\u2026";
constexpr TextKey kUpdatesUpdateThis = "Update this computer";
constexpr TextKey kUpdatesBlocked = "Updates blocked: control from this computer is not allowed.";
constexpr TextKey kUpdatesConnected = "Connected";
constexpr TextKey kUpdatesUpdateManually = "Update this computer manually once to enable remote updates.";
constexpr TextKey kUpdatesReconnecting = "Reconnecting";
constexpr TextKey kUpdatesFromSource =
    "Quandrel on this computer is built from its source and does not update itself. To update it, bring its "
    "source folder up to date (for example with git pull) and run scripts/run there again; each computer is "
    "updated the same way.";

QString updatesText(TextKey english, const std::vector<std::string>& values = {}) {
  return pageText(english, kUpdatesComment, values);
}

}  // namespace

UpdatesSection::UpdatesSection(UpdatesActions& actions, QWidget* parent)
    : QGroupBox(parent),
      actions_(actions),
      check_(new QPushButton),
      updateAll_(new QPushButton),
      stopWaiting_(new QPushButton),
      automatic_(new SettingToggle),
      caption_(captionLabel()),
      manual_(captionLabel()),
      peers_(new QVBoxLayout) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(10);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(check_);
  buttons->addWidget(updateAll_);
  buttons->addWidget(stopWaiting_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addWidget(automatic_);
  column->addWidget(caption_);
  column->addWidget(manual_);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  column->addWidget(divider);
  local_ = makeRow(true);
  column->addWidget(local_.box);
  peers_->setSpacing(10);
  column->addLayout(peers_);
  connect(check_, &QPushButton::clicked, this, [this] { actions_.checkForUpdates(); });
  connect(updateAll_, &QPushButton::clicked, this, [this] { actions_.updateAllConnected(); });
  connect(stopWaiting_, &QPushButton::clicked, this, [this] { actions_.stopWaitingForUpdates(); });
  connect(automatic_, &SettingToggle::toggled, this, [this](bool on) { actions_.setAutomaticUpdates(on); });
  connect(local_.update, &QPushButton::clicked, this, [this] { actions_.updateThisComputer(); });
  retranslate();
}

UpdatesSection::Row UpdatesSection::makeRow(bool local) {
  Row row;
  row.box = new QWidget;
  auto* line = new QHBoxLayout(row.box);
  line->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  row.title = headlineLabel();
  row.name = local ? captionLabel() : nullptr;
  row.version = captionLabel();
  row.status = captionLabel();
  // Short lines: unwrapped, so the row keeps their height.
  for (QLabel* label : {row.title, row.name, row.version, row.status}) {
    if (label) label->setWordWrap(false);
  }
  texts->addWidget(row.title);
  if (row.name) texts->addWidget(row.name);
  texts->addWidget(row.version);
  texts->addWidget(row.status);
  line->addLayout(texts, 1);
  row.update = new QPushButton;
  line->addWidget(row.update, 0, Qt::AlignTop);
  return row;
}

const UpdatesSection::Row* UpdatesSection::peerRow(const Uuid& peer) const {
  const auto found = peerRows_.find(peer);
  return found == peerRows_.end() ? nullptr : &found->second;
}

void UpdatesSection::render(const UpdatesSectionInput& input) {
  input_ = input;
  const auto& batch = input.updates.batch;
  const bool usable = input.canCheck && !batch.isActive;
  // Without an updater there is nothing to check, install or switch on.
  const bool updater = input.canCheck;
  check_->setVisible(updater);
  updateAll_->setVisible(updater);
  automatic_->setVisible(updater);
  caption_->setVisible(updater);
  manual_->setVisible(!updater);
  local_.update->setVisible(updater);
  check_->setEnabled(usable);
  updateAll_->setEnabled(usable);
  stopWaiting_->setVisible(batch.isActive && !batch.localStarted);
  automatic_->render(input.automatic, input.canCheck);
  local_.update->setEnabled(usable);
  renderPeers(input, batch.isActive);
  retranslate();
}

// One row per paired computer, in the peers' order; rows of forgotten
// computers go.
void UpdatesSection::renderPeers(const UpdatesSectionInput& input, bool batchActive) {
  std::map<Uuid, Row> rows;
  for (const auto& peer : input.peers) {
    auto found = peerRows_.find(peer.id);
    Row row;
    if (found != peerRows_.end()) {
      row = found->second;
      peerRows_.erase(found);
    } else {
      row = makeRow(false);
      connect(row.update, &QPushButton::clicked, this, [this, id = peer.id] { actions_.updatePeer(id); });
    }
    peers_->addWidget(row.box);
    // Without an updater here only a computer that can be updated from here
    // offers it.
    row.update->setVisible(input.canCheck || input.updatable.contains(peer.id));
    row.update->setEnabled(!batchActive && input.updatable.contains(peer.id));
    rows.emplace(peer.id, row);
  }
  for (auto& [id, row] : peerRows_) delete row.box;
  peerRows_ = std::move(rows);
}

void UpdatesSection::retranslate() {
  setTitle(updatesText(kUpdatesTitle));
  check_->setText(updatesText(kUpdatesCheck));
  updateAll_->setText(updatesText(kUpdatesUpdateAll));
  updateAll_->setToolTip(updatesText(kUpdatesUpdateAllHelp));
  stopWaiting_->setText(updatesText(kUpdatesStopWaiting));
  stopWaiting_->setToolTip(updatesText(kUpdatesStopWaitingHelp));
  automatic_->setTexts(updatesText(kUpdatesAutomatic), updatesText(kUpdatesAutomaticHelp));
  caption_->setText(updatesText(kUpdatesCaption));
  manual_->setText(updatesText(kUpdatesFromSource));
  local_.title->setText(updatesText(kUpdatesThisComputer));
  local_.update->setText(updatesText(kUpdatesUpdateThis));
  if (!input_) return;
  const UpdatesSectionInput& input = *input_;
  local_.name->setText(peerLineText(input.localName));
  local_.version->setText(updatesText(kUpdatesVersion, {input.installedVersion}));
  const auto& batch = input.updates.batch;
  QString localStatus;
  if (batch.isActive && !batch.localStarted) {
    localStatus = updatesText(kUpdatesWaitingForConnected);
  } else if (input.localStatus) {
    localStatus = catalogueText(localEnglish(input.localStatus->kind), input.localStatus->arguments);
  }
  local_.status->setText(localStatus);
  local_.status->setVisible(!localStatus.isEmpty());
  for (const auto& peer : input.peers) {
    auto found = peerRows_.find(peer.id);
    if (found == peerRows_.end()) continue;
    Row& row = found->second;
    const Uuid& id = peer.id;
    row.title->setText(peerLineText(peer.name));
    row.update->setText(updatesText(kUpdatesUpdateThis));
    const bool connected = peer.connected;
    if (auto version = input.updates.peerVersions.find(id); version != input.updates.peerVersions.end()) {
      row.version->setText(
          updatesText(connected ? kUpdatesVersion : kUpdatesLastKnownVersion, {text(version->second).toStdString()}));
    } else {
      row.version->setText(updatesText(kUpdatesVersionUnavailable));
    }
    const auto status = input.updates.peerStatus.find(id);
    if (peer.blocked) {
      row.status->setText(updatesText(kUpdatesBlocked));
    } else if (status != input.updates.peerStatus.end()) {
      row.status->setText(text(status->second));
    } else if (connected) {
      // Only an updater here makes "update it once by hand" mean anything.
      const bool promise = input.canCheck && !input.updates.capable.contains(id);
      row.status->setText(updatesText(promise ? kUpdatesUpdateManually : kUpdatesConnected));
    } else {
      row.status->setText(updatesText(kUpdatesReconnecting));
    }
  }
}

}  // namespace quandrel
