#include "app/qt/model_changes.h"

#include <QTimer>

namespace quandrel {

ModelChanges::ModelChanges(WorkspaceModel& model, QObject* parent)
    : QObject(parent), observation_(model.observe([this] { announced(); })) {}

void ModelChanges::announced() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    emit changed();
  });
}

}  // namespace quandrel
