#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <array>

#include "engine/transport/pairing_role.h"

namespace quandrel {

// The role this computer offers when pairing, as radio buttons in the order
// primary, secondary, equal: "This computer is primary", "The other
// computer is primary", "Equal computers", in a group named "Role of this
// computer". Shows the role `render` gave it last: the person's choice (a
// click, or assistive technology's toggle) is reported, and the model's next
// render shows it once taken. GUI thread only.
class RolePicker : public QGroupBox {
  Q_OBJECT

public:
  explicit RolePicker(QWidget* parent = nullptr);
  void render(PairingRole role, bool enabled = true);
  void retranslate();

  QRadioButton& button(PairingRole role);

signals:
  void chosen(PairingRole role);

private:
  QButtonGroup group_;
  std::array<QRadioButton*, 3> buttons_{};
  PairingRole shown_ = PairingRole::equal;
};

}  // namespace quandrel
