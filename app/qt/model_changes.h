#pragma once

#include <QObject>
#include <memory>

#include "app/workspace_model.h"

namespace quandrel {

// The views' bridge to the model's change announcements: however many
// changes one event-loop turn brings, `changed` is emitted once, in a later
// turn, when the state is settled. At most one re-render is pending at a
// time. GUI thread only; the model must outlive this object.
class ModelChanges : public QObject {
  Q_OBJECT

public:
  explicit ModelChanges(WorkspaceModel& model, QObject* parent = nullptr);

signals:
  void changed();

private:
  void announced();

  std::unique_ptr<WorkspaceModel::Observation> observation_;
  bool pending_ = false;
};

}  // namespace quandrel
