#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/cursor_presentation.h"

namespace quandrel::platform {

// A CursorPresentation that records every call and keeps the cursor's state
// (hides outstanding, attached to the mouse, where it is), with a knob per
// operation to make it fail. A failed call is recorded too. Any thread.
class FakeCursorPresentation final : public CursorPresentation {
public:
  enum class Call { hide, show, attach, detach, warp, placeLocal };
  struct Record {
    Call call;
    std::optional<NativePoint> point;  // warp and placeLocal
    bool succeeded = true;
    friend bool operator==(const Record&, const Record&) = default;
  };

  bool hide() override;
  void show() override;
  bool associate(bool attached) override;
  bool warp(NativePoint point) override;
  bool placeLocal(NativePoint point) override;

  // Knobs: while set, that operation fails (and changes nothing).
  void failHide(bool failing);
  void failAssociate(std::optional<bool> attached);  // fails for that flag; nothing: never
  void failWarp(bool failing);
  void failPlaceLocal(bool failing);

  // Records.
  std::vector<Record> calls() const;
  std::vector<Call> callKinds() const;
  void clearCalls();
  // Hides taken minus shows that had a hide to give back.
  int outstandingHides() const;
  // Shows called with no hide outstanding (always a fault of the caller).
  int unbalancedShows() const;
  bool attached() const;
  NativePoint location() const;

private:
  bool record(Call call, std::optional<NativePoint> point, bool succeeded);

  mutable std::mutex mutex_;
  std::vector<Record> calls_;
  int hides_ = 0;
  int unbalancedShows_ = 0;
  bool attached_ = true;
  NativePoint location_;
  bool failHide_ = false;
  std::optional<bool> failAssociate_;
  bool failWarp_ = false;
  bool failPlaceLocal_ = false;
};

}  // namespace quandrel::platform
