#include "app/workspace_feature.h"

namespace quandrel {

std::shared_ptr<WorkItem> WorkspaceFeature::later(double seconds, std::function<void()> work) {
  auto handle = std::make_shared<WorkItem>();
  auto timer = context_.clock.after(seconds, [life = life(), handle, work = std::move(work),
                                              &main = context_.mainQueue] {
    main.async([life, handle, work] {
      if (life.lock() && !handle->isCancelled()) work();
    });
  });
  handle->setCancelHook([timer] { timer->cancel(); });
  return handle;
}

void WorkspaceFeature::nextTurn(std::function<void()> work) {
  context_.mainQueue.async([life = life(), work = std::move(work)] {
    if (life.lock()) work();
  });
}

}  // namespace quandrel
