#include "engine/presence/screen_permission_probe.h"

namespace quandrel {

ScreenPermissionProbe::Operations ScreenPermissionProbe::Operations::system(platform::NativePermissionCheck& check,
                                                                          Scheduler& scheduler) {
  return {
      .preflight = [&check] { return check.screenCapturePreflight(); },
      .request = [](std::function<void()> done) { done(); },
      .probe = [&check](std::function<void(bool)> answer) { check.checkScreenAccess(std::move(answer)); },
      .deadline =
          [&scheduler](std::function<void()> handler) -> std::function<void()> {
        auto item = scheduler.after(kDeadline, std::move(handler));
        return [item] { item->cancel(); };
      },
  };
}

std::shared_ptr<ScreenPermissionProbe> ScreenPermissionProbe::make(Operations operations) {
  return std::shared_ptr<ScreenPermissionProbe>(new ScreenPermissionProbe(std::move(operations)));
}

ScreenPermissionProbe::~ScreenPermissionProbe() {
  if (cancelDeadline_) cancelDeadline_();
}

bool ScreenPermissionProbe::begin(bool requestAccess, std::function<void(Result)> completion) {
  if (token_) return false;
  const Uuid token = Uuid::random();
  token_ = token;
  auto shared = std::make_shared<std::function<void(Result)>>(std::move(completion));
  if (!requestAccess) {
    proceed(token, false, shared);
    return true;
  }
  operations_.request([weak = weak_from_this(), token, shared] {
    if (auto self = weak.lock()) self->proceed(token, true, shared);
  });
  return true;
}

void ScreenPermissionProbe::proceed(const Uuid& token, bool requested,
                                    const std::shared_ptr<std::function<void(Result)>>& completion) {
  if (token_ != token) return;
  if (requested && !operations_.preflight()) return finish(token, Result::verified(false), completion);
  cancelDeadline_ = operations_.deadline([weak = weak_from_this(), token, completion] {
    if (auto self = weak.lock()) self->finish(token, Result::timedOut(true), completion);
  });
  operations_.probe([weak = weak_from_this(), token, completion](bool works) {
    if (auto self = weak.lock()) self->finish(token, Result::verified(works), completion);
  });
}

void ScreenPermissionProbe::finish(const Uuid& token, Result result,
                                   const std::shared_ptr<std::function<void(Result)>>& completion) {
  if (token_ != token) return;
  cancel();
  if (*completion) (*completion)(result);
}

void ScreenPermissionProbe::cancel() {
  token_.reset();
  if (cancelDeadline_) cancelDeadline_();
  cancelDeadline_ = nullptr;
}

}  // namespace quandrel
