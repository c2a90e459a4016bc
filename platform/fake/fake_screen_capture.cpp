#include "platform/fake/fake_screen_capture.h"

namespace quandrel::platform {

class FakeScreenCapture::FakeStream final : public ScreenCapture::Stream {
public:
  FakeStream(FakeScreenCapture& owner, std::shared_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
  ~FakeStream() override {
    std::lock_guard lock(owner_.mutex_);
    entry_->gate->close();
    entry_->record.alive = false;
    entry_->record.running = false;
  }

  void start(std::function<void(std::optional<PlatformError>)> completion) override {
    std::optional<PlatformError> result;
    {
      std::lock_guard lock(owner_.mutex_);
      entry_->record.startRequested = true;
      if (!owner_.startResults_.empty()) {
        result = owner_.startResults_.front();
        owner_.startResults_.pop_front();
      }
      entry_->record.running = !result.has_value();
    }
    entry_->gate->post([completion = std::move(completion), result] {
      if (completion) completion(result);
    });
  }

  void update(CaptureStreamConfiguration configuration,
              std::function<void(std::optional<PlatformError>)> completion) override {
    std::optional<PlatformError> result;
    {
      std::lock_guard lock(owner_.mutex_);
      result = owner_.updateFailure_;
      entry_->record.updates.push_back(configuration);
      if (!result) entry_->record.configuration = configuration;
    }
    entry_->gate->post([completion = std::move(completion), result] {
      if (completion) completion(result);
    });
  }

private:
  FakeScreenCapture& owner_;
  std::shared_ptr<Entry> entry_;
};

bool FakeScreenCapture::preflightPermission() {
  std::lock_guard lock(mutex_);
  return permission_;
}

void FakeScreenCapture::shareableContent(ContentCompletion completion) {
  {
    std::lock_guard lock(mutex_);
    ++contentRequests_;
    if (holdContent_) {
      heldContent_.push_back(std::move(completion));
      return;
    }
  }
  answerContent(std::move(completion));
}

void FakeScreenCapture::answerContent(ContentCompletion completion) {
  std::expected<ShareableContent, PlatformError> answer;
  {
    std::lock_guard lock(mutex_);
    if (contentAnswers_.empty()) {
      answer = content_;
    } else {
      answer = contentAnswers_.front();
      contentAnswers_.pop_front();
    }
  }
  queue_.async([completion = std::move(completion), answer = std::move(answer)] { completion(answer); });
}

Created<ScreenCapture::Stream> FakeScreenCapture::createStream(CaptureTarget target,
                                                              CaptureStreamConfiguration configuration,
                                                              Stream::Handlers handlers) {
  std::lock_guard lock(mutex_);
  if (createFailure_) return std::unexpected(*createFailure_);
  auto entry = std::make_shared<Entry>(Entry{.record = {.target = target, .configuration = std::move(configuration)},
                                             .handlers = std::move(handlers),
                                             .gate = CallbackGate(queue_)});
  entries_.push_back(entry);
  return std::make_unique<FakeStream>(*this, std::move(entry));
}

std::optional<CursorImage> FakeScreenCapture::cursorImage() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

void FakeScreenCapture::setPermission(bool granted) {
  std::lock_guard lock(mutex_);
  permission_ = granted;
}

void FakeScreenCapture::setContent(ShareableContent content) {
  std::lock_guard lock(mutex_);
  content_ = std::move(content);
}

void FakeScreenCapture::scriptContentAnswer(std::expected<ShareableContent, PlatformError> answer) {
  std::lock_guard lock(mutex_);
  contentAnswers_.push_back(std::move(answer));
}

void FakeScreenCapture::holdContent(bool held) {
  std::lock_guard lock(mutex_);
  holdContent_ = held;
}

void FakeScreenCapture::releaseContent() {
  std::vector<ContentCompletion> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(heldContent_);
  }
  for (auto& completion : held) answerContent(std::move(completion));
}

void FakeScreenCapture::failCreate(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  createFailure_ = std::move(error);
}

void FakeScreenCapture::scriptStartResult(std::optional<PlatformError> result) {
  std::lock_guard lock(mutex_);
  startResults_.push_back(std::move(result));
}

void FakeScreenCapture::failUpdates(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  updateFailure_ = std::move(error);
}

void FakeScreenCapture::setCursor(std::optional<CursorImage> cursor) {
  std::lock_guard lock(mutex_);
  cursor_ = std::move(cursor);
}

FakeScreenCapture::Entry* FakeScreenCapture::newestRunning() {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if ((*it)->record.alive && (*it)->record.running &&
        (*it)->record.target.kind != CaptureTarget::Kind::childWindow) {
      return it->get();
    }
  }
  return nullptr;
}

FakeScreenCapture::Entry* FakeScreenCapture::newestRunning(const CaptureTarget& target) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if ((*it)->record.alive && (*it)->record.running && (*it)->record.target == target) return it->get();
  }
  return nullptr;
}

bool FakeScreenCapture::post(Entry* entry, ScreenFrame frame) {
  if (entry == nullptr || !entry->handlers.frame) return false;
  entry->gate->post([handler = entry->handlers.frame, frame = std::move(frame)] { handler(frame); });
  return true;
}

bool FakeScreenCapture::stop(Entry* entry, PlatformError error) {
  if (entry == nullptr) return false;
  entry->record.running = false;
  if (entry->handlers.stopped) {
    entry->gate->post([handler = entry->handlers.stopped, error = std::move(error)] { handler(error); });
  }
  return true;
}

bool FakeScreenCapture::deliverFrame(ScreenFrame frame) {
  std::lock_guard lock(mutex_);
  return post(newestRunning(), std::move(frame));
}

bool FakeScreenCapture::stopStream(PlatformError error) {
  std::lock_guard lock(mutex_);
  return stop(newestRunning(), std::move(error));
}

bool FakeScreenCapture::deliverFrameTo(const CaptureTarget& target, ScreenFrame frame) {
  std::lock_guard lock(mutex_);
  return post(newestRunning(target), std::move(frame));
}

bool FakeScreenCapture::stopStreamOf(const CaptureTarget& target, PlatformError error) {
  std::lock_guard lock(mutex_);
  return stop(newestRunning(target), std::move(error));
}

bool FakeScreenCapture::listsChildWindows() {
  std::lock_guard lock(mutex_);
  return listsChildWindows_;
}

std::expected<CaptureChildWindows, PlatformError> FakeScreenCapture::childWindows(std::uint32_t window) {
  std::lock_guard lock(mutex_);
  ++childWindowsRequests_;
  for (const auto& [id, answer] : childWindows_) {
    if (id == window) return answer;
  }
  return std::unexpected(PlatformError::failed("no such window"));
}

class FakeScreenCapture::FakeWatch final : public ScreenCapture::ChildWindowWatch {
public:
  FakeWatch(FakeScreenCapture& owner, std::shared_ptr<WatchEntry> entry) : owner_(owner), entry_(std::move(entry)) {}
  ~FakeWatch() override {
    std::lock_guard lock(owner_.mutex_);
    entry_->gate->close();
    std::erase(owner_.watches_, entry_);
  }

private:
  FakeScreenCapture& owner_;
  std::shared_ptr<WatchEntry> entry_;
};

Created<ScreenCapture::ChildWindowWatch> FakeScreenCapture::watchChildWindows(std::uint32_t,
                                                                              std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  if (!watchesChildWindows_) return std::unexpected(PlatformError::unavailable("child windows cannot be watched"));
  auto entry = std::make_shared<WatchEntry>(WatchEntry{.changed = std::move(changed), .gate = CallbackGate(queue_)});
  watches_.push_back(entry);
  return std::make_unique<FakeWatch>(*this, std::move(entry));
}

void FakeScreenCapture::setWatchesChildWindows(bool watches) {
  std::lock_guard lock(mutex_);
  watchesChildWindows_ = watches;
}

void FakeScreenCapture::reportChildWindowsChanged() {
  std::lock_guard lock(mutex_);
  for (const auto& watch : watches_) {
    if (watch->changed) watch->gate->post(watch->changed);
  }
}

int FakeScreenCapture::childWindowsRequestCount() const {
  std::lock_guard lock(mutex_);
  return childWindowsRequests_;
}

int FakeScreenCapture::childWindowWatchCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(watches_.size());
}

void FakeScreenCapture::setListsChildWindows(bool lists) {
  std::lock_guard lock(mutex_);
  listsChildWindows_ = lists;
}

void FakeScreenCapture::setChildWindows(std::uint32_t window, std::expected<CaptureChildWindows, PlatformError> answer) {
  std::lock_guard lock(mutex_);
  std::erase_if(childWindows_, [&](const auto& entry) { return entry.first == window; });
  childWindows_.emplace_back(window, std::move(answer));
}

std::vector<FakeScreenCapture::StreamRecord> FakeScreenCapture::streams() const {
  std::lock_guard lock(mutex_);
  std::vector<StreamRecord> records;
  for (const auto& entry : entries_) records.push_back(entry->record);
  return records;
}

int FakeScreenCapture::aliveStreamCount() const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& entry : entries_) count += entry->record.alive ? 1 : 0;
  return count;
}

int FakeScreenCapture::contentRequestCount() const {
  std::lock_guard lock(mutex_);
  return contentRequests_;
}

ScreenFrame FakeScreenCapture::solidFrame(std::int64_t width, std::int64_t height, std::uint32_t bgra,
                                          double captureUptime) {
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width * height * 4));
  for (std::size_t i = 0; i < pixels->size(); i += 4) {
    for (int b = 0; b < 4; ++b) (*pixels)[i + b] = static_cast<std::uint8_t>(bgra >> (8 * b));
  }
  return ScreenFrame{.width = width,
                     .height = height,
                     .stride = width * 4,
                     .pixels = std::move(pixels),
                     .captureUptime = captureUptime,
                     .contentRect = {0, 0, double(width), double(height)}};
}

}  // namespace quandrel::platform
