#include "viewer/ui/remote_video_canvas.h"

#include <utility>

#include <QMetaObject>

namespace quandrel {

namespace {

// Runs a completion exactly once: a completion dropped unrun (its queued call
// discarded with the widget) reports the frame as not drawn.
class CompletionOnce {
public:
  explicit CompletionOnce(RemoteVideoSurface::Completion completion) : completion_(std::move(completion)) {}
  ~CompletionOnce() {
    if (completion_) completion_(false, std::nullopt);
  }
  CompletionOnce(const CompletionOnce&) = delete;
  CompletionOnce& operator=(const CompletionOnce&) = delete;

  void operator()(bool drawn, std::optional<SharedWindowGeometry> geometry) {
    if (auto completion = std::exchange(completion_, nullptr)) completion(drawn, std::move(geometry));
  }

private:
  RemoteVideoSurface::Completion completion_;
};

}  // namespace

bool CanvasSurface::present(Draw draw, Completion completion) {
  std::lock_guard guard(lock_);
  if (canvas_ == nullptr) return false;
  auto once = std::make_shared<CompletionOnce>(std::move(completion));
  // The widget stays alive while the lock is held: its destructor detaches first.
  QMetaObject::invokeMethod(
      widget_,
      [canvas = canvas_, draw = std::move(draw), once]() mutable {
        canvas->accept(std::move(draw), [once](bool drawn, std::optional<SharedWindowGeometry> geometry) {
          (*once)(drawn, std::move(geometry));
        });
      },
      Qt::QueuedConnection);
  return true;
}

void CanvasSurface::detach() {
  std::lock_guard guard(lock_);
  canvas_ = nullptr;
  widget_ = nullptr;
}

}  // namespace quandrel
