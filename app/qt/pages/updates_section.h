#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "app/peer_set.h"
#include "app/qt/pages/setting_toggle.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/status/updates_status.h"
#include "app/updates_state.h"
#include "runtime/user_text.h"

namespace quandrel {

// What the updates section shows: the updates' state, the update
// controller's, and each paired computer's name, connection and whether its
// access forbids control. The section keeps it between renders.
struct UpdatesSectionInput {
  struct Peer {
    Uuid id;
    std::string name;
    bool connected = false;
    bool blocked = false;
  };
  UpdatesState updates;
  // In the peers' order.
  std::vector<Peer> peers;
  PeerSet updatable;
  bool canCheck = false;
  bool automatic = false;
  std::string localName;
  std::string installedVersion;
  std::optional<UserText<UpdateStatus>> localStatus;
};

// The settings page's "Updates": checking for updates, updating every
// connected computer, "Stop waiting" while a batch waits before this
// computer's turn, automatic checks, then a row for this computer and one
// for each paired computer with its version, its status and "Update this
// computer". This computer's row speaks of this computer; a paired one's
// status of it. Without an updater here (a computer that runs Quandrel
// built from its source) none of the update controls is shown: the block
// says once how this computer is updated, and each paired computer's row
// shows its version and whether it is connected, with "Update this
// computer" only where that computer can be updated from here. Peer names
// are plain text. GUI thread only.
class UpdatesSection : public QGroupBox {
  Q_OBJECT

public:
  UpdatesSection(UpdatesActions& actions, QWidget* parent = nullptr);
  void render(const UpdatesSectionInput& input);
  void retranslate();

  // One computer's row.
  struct Row {
    QWidget* box = nullptr;
    QLabel* title = nullptr;
    QLabel* name = nullptr;
    QLabel* version = nullptr;
    QLabel* status = nullptr;
    QPushButton* update = nullptr;
  };

  QPushButton& checkButton() { return *check_; }
  QPushButton& updateAllButton() { return *updateAll_; }
  QPushButton& stopWaitingButton() { return *stopWaiting_; }
  SettingToggle& automaticToggle() { return *automatic_; }
  QLabel& manualNote() { return *manual_; }
  Row& localRow() { return local_; }
  // The row of a paired computer, null when it has none.
  const Row* peerRow(const Uuid& peer) const;

private:
  Row makeRow(bool local);
  void renderPeers(const UpdatesSectionInput& input, bool batchActive);

  UpdatesActions& actions_;
  std::optional<UpdatesSectionInput> input_;
  QPushButton* check_;
  QPushButton* updateAll_;
  QPushButton* stopWaiting_;
  SettingToggle* automatic_;
  QLabel* caption_;
  QLabel* manual_;
  Row local_;
  QVBoxLayout* peers_;
  std::map<Uuid, Row> peerRows_;
};

}  // namespace quandrel
