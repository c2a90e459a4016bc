#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/callback_gate.h"
#include "platform/screen_capture.h"

namespace quandrel::platform {

// ScreenCapture over content, answers and frames a test scripts. Every
// completion and stream callback is posted to the executor given at
// construction (never run inline), through a gate that the stream's
// destruction closes. Starts with one 1440 x 900 display, id 1, the main
// one, no windows, permission granted.
class FakeScreenCapture final : public ScreenCapture {
public:
  // What one stream was made with and what happened to it.
  struct StreamRecord {
    CaptureTarget target;
    CaptureStreamConfiguration configuration;
    std::vector<CaptureStreamConfiguration> updates;
    bool startRequested = false;
    bool running = false;
    // False once the handle is destroyed.
    bool alive = true;
  };

  explicit FakeScreenCapture(Executor& queue) : queue_(queue) {}

  bool preflightPermission() override;
  void shareableContent(std::function<void(std::expected<ShareableContent, PlatformError>)> completion) override;
  Created<Stream> createStream(CaptureTarget target, CaptureStreamConfiguration configuration,
                               Stream::Handlers handlers) override;
  std::optional<CursorImage> cursorImage() override;
  bool listsChildWindows() override;
  std::expected<CaptureChildWindows, PlatformError> childWindows(std::uint32_t window) override;
  Created<ChildWindowWatch> watchChildWindows(std::uint32_t window, std::function<void()> changed) override;

  // Knobs.
  void setPermission(bool granted);
  void setContent(ShareableContent content);
  // Each listing answers with the next scripted answer while there are any,
  // else with the content.
  void scriptContentAnswer(std::expected<ShareableContent, PlatformError> answer);
  // While held, listings wait until `releaseContent`.
  void holdContent(bool held);
  void releaseContent();
  void failCreate(std::optional<PlatformError> error);
  // Each start answers with the next scripted result while there are any,
  // else with success.
  void scriptStartResult(std::optional<PlatformError> result);
  void failUpdates(std::optional<PlatformError> error);
  void setCursor(std::optional<CursorImage> cursor);
  // Child windows: whether they can be listed (off at first) and what
  // `childWindows` answers for `window` (an error for windows not set).
  void setListsChildWindows(bool lists);
  void setChildWindows(std::uint32_t window, std::expected<CaptureChildWindows, PlatformError> answer);
  // Whether child windows can be watched (off at first); telling every live
  // watch that they changed; the watches alive and the listings asked for.
  void setWatchesChildWindows(bool watches);
  void reportChildWindowsChanged();
  int childWindowWatchCount() const;
  int childWindowsRequestCount() const;

  // Driving the newest display or window stream that is alive and running.
  bool deliverFrame(ScreenFrame frame);
  bool stopStream(PlatformError error);
  // Driving the newest running stream of `target` (child windows too).
  bool deliverFrameTo(const CaptureTarget& target, ScreenFrame frame);
  bool stopStreamOf(const CaptureTarget& target, PlatformError error);

  // Records.
  std::vector<StreamRecord> streams() const;
  int aliveStreamCount() const;
  int contentRequestCount() const;

  // A valid frame of one colour (B, G, R, A bytes).
  static ScreenFrame solidFrame(std::int64_t width, std::int64_t height, std::uint32_t bgra = 0xFF000000u,
                                double captureUptime = 0);

private:
  class FakeStream;
  class FakeWatch;
  struct WatchEntry {
    std::function<void()> changed;
    std::optional<CallbackGate> gate;
  };
  struct Entry {
    StreamRecord record;
    Stream::Handlers handlers;
    std::optional<CallbackGate> gate;
  };
  using ContentCompletion = std::function<void(std::expected<ShareableContent, PlatformError>)>;

  void answerContent(ContentCompletion completion);
  Entry* newestRunning();
  Entry* newestRunning(const CaptureTarget& target);
  bool post(Entry* entry, ScreenFrame frame);
  bool stop(Entry* entry, PlatformError error);

  Executor& queue_;
  mutable std::mutex mutex_;
  bool permission_ = true;
  ShareableContent content_{.displays = {CaptureDisplay{.id = 1,
                                                        .pointWidth = 1440,
                                                        .pointHeight = 900,
                                                        .pixelWidth = 1440,
                                                        .pixelHeight = 900}},
                            .mainDisplay = 1};
  std::deque<std::expected<ShareableContent, PlatformError>> contentAnswers_;
  bool holdContent_ = false;
  std::vector<ContentCompletion> heldContent_;
  int contentRequests_ = 0;
  std::optional<PlatformError> createFailure_;
  std::deque<std::optional<PlatformError>> startResults_;
  std::optional<PlatformError> updateFailure_;
  std::optional<CursorImage> cursor_;
  bool listsChildWindows_ = false;
  std::vector<std::pair<std::uint32_t, std::expected<CaptureChildWindows, PlatformError>>> childWindows_;
  std::vector<std::shared_ptr<Entry>> entries_;
  bool watchesChildWindows_ = false;
  int childWindowsRequests_ = 0;
  std::vector<std::shared_ptr<WatchEntry>> watches_;
};

}  // namespace quandrel::platform
