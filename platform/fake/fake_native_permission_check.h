#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_permission_check.h"

namespace quandrel::platform {

// A NativePermissionCheck whose answers a test sets (every grant given at
// first). Screen checks wait until the test answers them with
// `answerScreenChecks`, unless `screenCaptured` answers them at once;
// requests and opened panes are recorded. Main queue only.
class FakeNativePermissionCheck final : public NativePermissionCheck {
public:
  bool accessibilityTrusted() override { return accessibility; }
  bool listenPreflight() override { return listenPreflightAnswer; }
  bool canMonitorInput() override {
    ++monitorProbes;
    return monitor;
  }
  bool mayPostEvents() override { return posting; }
  bool screenCapturePreflight() override { return screenPreflight; }
  void checkScreenAccess(std::function<void(bool)> completion) override {
    if (screenCaptured) return completion(*screenCaptured);
    screenChecks.push_back(std::move(completion));
  }
  void requestAccessibility() override { requests.push_back("accessibility"); }
  void requestInputMonitoring() override { requests.push_back("inputMonitoring"); }
  void requestPostEvents() override { requests.push_back("eventPosting"); }
  void openSettings(const std::string& url) override { opened.push_back(url); }

  // Answers every waiting screen check with `captured`.
  void answerScreenChecks(bool captured) {
    auto waiting = std::move(screenChecks);
    screenChecks.clear();
    for (auto& completion : waiting) completion(captured);
  }

  bool accessibility = true;
  bool listenPreflightAnswer = true;
  bool monitor = true;
  bool posting = true;
  bool screenPreflight = true;
  // When set, every screen check answers with it at once instead of waiting.
  std::optional<bool> screenCaptured;
  int monitorProbes = 0;
  std::vector<std::function<void(bool)>> screenChecks;
  std::vector<std::string> requests;
  std::vector<std::string> opened;
};

}  // namespace quandrel::platform
