#include "app/qt/pages/diagnostics_section.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/peer_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kDiagnosticsComment = "Diagnostics";
constexpr TextKey kDiagnosticsTitle = "Diagnostics";
constexpr TextKey kDiagnosticsDebug = "Debug paired computers for 30 minutes";
constexpr TextKey kDiagnosticsPromise =
    "Select computers to collect diagnostics here. Remote Debug requires permission to control that computer. No "
    "clipboard content, images, keystrokes or file names. Encrypted on your local network; stops after 30 minutes.";
constexpr TextKey kDiagnosticsRemotelyEnabled =
    "Debug was enabled by an authorized computer. Turn it off here at any time.";
constexpr TextKey kDiagnosticsReceiving = "Receiving diagnostics";
constexpr TextKey kDiagnosticsWaiting = "Waiting for diagnostics \u2014 both computers need the latest version";
constexpr TextKey kDiagnosticsRequiresControl = "Requires a connected computer with control access";
constexpr TextKey kDiagnosticsNotSelected = "Not selected";
constexpr TextKey kDiagnosticsOpenLogs = "Open diagnostic logs";

QString diagnosticsText(TextKey english) { return pageText(english, kDiagnosticsComment); }

}  // namespace

DiagnosticsSection::DiagnosticsSection(DiagnosticsActions& actions, QWidget* parent)
    : QGroupBox(parent),
      actions_(actions),
      title_(new QLabel),
      enabled_(new QCheckBox),
      promise_(captionLabel()),
      remote_(captionLabel()),
      rows_(new QVBoxLayout),
      openLogs_(new QPushButton) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(12);
  auto* line = new QHBoxLayout;
  line->addWidget(title_);
  line->addStretch(1);
  line->addWidget(enabled_);
  column->addLayout(line);
  column->addWidget(promise_);
  column->addWidget(remote_);
  rows_->setSpacing(8);
  column->addLayout(rows_);
  column->addWidget(openLogs_, 0, Qt::AlignLeft);
  // The switch shows the model's value again at once; the new one comes with
  // the next render.
  connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
    actions_.setDiagnosticsEnabled(on);
    const QSignalBlocker quiet(enabled_);
    enabled_->setChecked(!on);
  });
  connect(openLogs_, &QPushButton::clicked, this, [this] { actions_.revealDiagnostics(); });
  retranslate();
}

SymbolLabel* DiagnosticsSection::peerStatus(const Uuid& peer) const {
  const auto found = peerRows_.find(peer);
  return found == peerRows_.end() ? nullptr : found->second.status;
}

QCheckBox* DiagnosticsSection::peerCheckBox(const Uuid& peer) const {
  const auto found = peerRows_.find(peer);
  return found == peerRows_.end() ? nullptr : found->second.selected;
}

void DiagnosticsSection::render(const DiagnosticsSectionInput& input) {
  const bool on = input.enabled;
  {
    const QSignalBlocker quiet(enabled_);
    enabled_->setChecked(on);
  }
  remotelyEnabled_ = on && !input.locallyEnabled;
  remote_->setVisible(remotelyEnabled_);
  peers_ = input.peers;
  for (auto& [id, row] : peerRows_) delete row.box;
  peerRows_.clear();
  for (const auto& peer : peers_) {
    PeerRow row{new QWidget, captionLabel(), new SymbolLabel, new QCheckBox};
    auto* line = new QHBoxLayout(row.box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    QFont medium = row.name->font();
    medium.setWeight(QFont::Medium);
    row.name->setFont(medium);
    row.name->setForegroundRole(QPalette::WindowText);
    row.name->setWordWrap(false);
    texts->addWidget(row.name);
    texts->addWidget(row.status);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    line->addWidget(row.selected);
    row.selected->setChecked(peer.selected);
    row.selected->setEnabled(peer.canControl && !remotelyEnabled_);
    connect(row.selected, &QCheckBox::toggled, this, [this, box = row.selected, id = peer.id](bool checked) {
      actions_.requestPeerDiagnostics(id, checked);
      const QSignalBlocker quiet(box);
      box->setChecked(!checked);
    });
    rows_->addWidget(row.box);
    peerRows_.emplace(peer.id, row);
  }
  retranslate();
}

void DiagnosticsSection::retranslate() {
  setTitle(diagnosticsText(kDiagnosticsTitle));
  title_->setText(diagnosticsText(kDiagnosticsDebug));
  enabled_->setAccessibleName(diagnosticsText(kDiagnosticsDebug));
  promise_->setText(diagnosticsText(kDiagnosticsPromise));
  remote_->setText(diagnosticsText(kDiagnosticsRemotelyEnabled));
  openLogs_->setText(diagnosticsText(kDiagnosticsOpenLogs));
  for (const auto& peer : peers_) {
    PeerRow& row = peerRows_.at(peer.id);
    row.name->setText(peerLineText(peer.name));
    row.selected->setAccessibleName(peerLineText(peer.name));
    if (peer.reporting) {
      row.status->render(SettingSymbol::connected, diagnosticsText(kDiagnosticsReceiving), readyColor());
    } else {
      const TextKey status = peer.selected      ? kDiagnosticsWaiting
                             : !peer.canControl ? kDiagnosticsRequiresControl
                                                : kDiagnosticsNotSelected;
      row.status->render(SettingSymbol::waiting, diagnosticsText(status), secondaryColor(*this));
    }
  }
}

}  // namespace quandrel
