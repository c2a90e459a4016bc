#include "app/qt/pages/connection_section.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/qt/pages/page_text.h"
#include "app/qt/pages/setting_controls.h"
#include "app/qt/texts/workspace_texts.h"
#include "engine/pairing/local_network_address.h"

namespace quandrel {

namespace {

constexpr std::string_view kConnectionComment = "Connection";
constexpr TextKey kConnectionTitle = "Connection";
constexpr TextKey kConnectionAddressPlaceholder = "Local IPv4 address";
constexpr TextKey kConnectionConnect = "Connect";
constexpr TextKey kConnectionConnectHelp =
    "If discovery is blocked, enter the computer\u2019s local address. Allow incoming Quandrel connections in the "
    "firewall: TCP 42470\u201342474, UDP 42475\u201342476. Do not disable the firewall.";

QString connectionText(TextKey english) { return pageText(english, kConnectionComment); }

}  // namespace

ConnectionSection::ConnectionSection(PairingActions& actions, QWidget* parent)
    : QGroupBox(parent),
      actions_(actions),
      issue_(captionLabel()),
      address_(new QLineEdit),
      connect_(new QPushButton),
      help_(new ContextHelp) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(10);
  column->addWidget(issue_);
  auto* row = new QHBoxLayout;
  row->addWidget(address_, 1);
  row->addWidget(connect_);
  row->addWidget(help_);
  column->addLayout(row);
  connect(address_, &QLineEdit::textChanged, this, &ConnectionSection::refreshConnect);
  connect(connect_, &QPushButton::clicked, this, [this] {
    if (peer_) actions_.connectToAddress(*peer_, address_->text().toStdString());
  });
  refreshConnect();
  retranslate();
}

void ConnectionSection::render(const InspectedPeer& peer, bool connectionIssue) {
  peer_ = peer.id();
  issue_->setVisible(connectionIssue);
  retranslate();
}

void ConnectionSection::retranslate() {
  setTitle(connectionText(kConnectionTitle));
  issue_->setText(connectionIssueText());
  address_->setPlaceholderText(connectionText(kConnectionAddressPlaceholder));
  address_->setAccessibleName(connectionText(kConnectionAddressPlaceholder));
  connect_->setText(connectionText(kConnectionConnect));
  help_->setHelp(connectionText(kConnectionConnectHelp));
}

void ConnectionSection::refreshConnect() {
  connect_->setEnabled(LocalNetworkAddress::isSafeIPv4(address_->text().toStdString()));
}

}  // namespace quandrel
