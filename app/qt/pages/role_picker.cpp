#include "app/qt/pages/role_picker.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/qt/ui_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kRolePickerComment = "Pairing sheet";
constexpr TextKey kRoleTitle = "Role of this computer";
constexpr std::array<PairingRole, 3> kRoles{PairingRole::primary, PairingRole::secondary, PairingRole::equal};
constexpr std::array<TextKey, 3> kRoleTitles{"This computer is primary", "The other computer is primary",
                                             "Equal computers"};

std::size_t indexOf(PairingRole role) {
  for (std::size_t i = 0; i < kRoles.size(); ++i) {
    if (kRoles[i] == role) return i;
  }
  return kRoles.size() - 1;
}

}  // namespace

RolePicker::RolePicker(QWidget* parent) : QGroupBox(parent) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(6);
  for (std::size_t i = 0; i < kRoles.size(); ++i) {
    buttons_[i] = new QRadioButton;
    group_.addButton(buttons_[i], static_cast<int>(i));
    column->addWidget(buttons_[i]);
  }
  group_.setExclusive(true);
  // Toggled on, not clicked: assistive technology switches a radio button
  // without a click. Renders change the buttons with signals blocked.
  connect(&group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (!on) return;
    const PairingRole rendered = shown_;
    emit chosen(kRoles[static_cast<std::size_t>(id)]);
    if (shown_ == rendered) render(rendered, isEnabled());
  });
  retranslate();
}

void RolePicker::render(PairingRole role, bool enabled) {
  shown_ = role;
  const std::size_t shown = indexOf(role);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const QSignalBlocker quiet(buttons_[i]);
    const QSignalBlocker quietGroup(&group_);
    buttons_[i]->setChecked(i == shown);
  }
  setEnabled(enabled);
}

void RolePicker::retranslate() {
  setTitle(uiText(kRoleTitle, kRolePickerComment));
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setText(uiText(kRoleTitles[i], kRolePickerComment));
}

QRadioButton& RolePicker::button(PairingRole role) { return *buttons_[indexOf(role)]; }

}  // namespace quandrel
