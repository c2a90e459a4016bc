#pragma once

#include <QObject>
#include <memory>
#include <set>

#include "platform/window_access.h"

namespace quandrel {

// Marks each top-level window of the program, when it is first shown, as
// the main program's own (platform::WindowAccess::markOwn), so that no
// computer's list of shareable applications ever shows it. Installed as an
// event filter on the application. GUI thread only.
class OwnWindowMarker : public QObject {
  Q_OBJECT

public:
  // `access`: none, nothing is marked.
  explicit OwnWindowMarker(std::unique_ptr<platform::WindowAccess> access, QObject* parent = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::unique_ptr<platform::WindowAccess> access_;
  std::set<std::uint32_t> marked_;
};

}  // namespace quandrel
