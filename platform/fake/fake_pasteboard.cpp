#include "platform/fake/fake_pasteboard.h"

#include <algorithm>

namespace quandrel::platform {

void FakePasteboard::callHook(std::string_view call) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(call);
}

std::int64_t FakePasteboard::changeCount() {
  callHook("changeCount");
  std::lock_guard lock(mutex_);
  return changeCount_;
}

std::size_t FakePasteboard::itemCount() {
  callHook("itemCount");
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::vector<std::string> FakePasteboard::types(std::size_t item) {
  callHook("types");
  std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  if (item >= items_.size()) return found;
  for (const auto& representation : items_[item]) found.push_back(representation.type);
  return found;
}

Pasteboard::Read FakePasteboard::data(std::size_t item, std::string_view type, std::size_t maximumBytes) {
  callHook("data");
  std::lock_guard lock(mutex_);
  largestReadLimit_ = std::max(largestReadLimit_, maximumBytes);
  if (item >= items_.size() || unreadable_.contains({item, std::string(type)})) return {};
  for (const auto& representation : items_[item]) {
    if (representation.type != type) continue;
    if (representation.data.size() > maximumBytes) return {Read::Status::tooLarge, {}};
    return {Read::Status::present, representation.data};
  }
  return {};
}

std::expected<void, PlatformError> FakePasteboard::write(std::vector<Item> items) {
  callHook("write");
  std::lock_guard lock(mutex_);
  if (refuseWrites_) {
    ++refusedWrites_;
    return std::unexpected(PlatformError::failed("the fake pasteboard refuses writes"));
  }
  ++writes_;
  items_ = std::move(items);
  unreadable_.clear();
  ++changeCount_;
  watchers_.notify();
  return {};
}

Created<Pasteboard::Watch> FakePasteboard::watchChanges(Executor& queue, std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  if (!offersWatch_) return std::unexpected(PlatformError::unavailable("the fake pasteboard offers no change watch"));
  return watchers_.add(queue, std::move(changed));
}

void FakePasteboard::copy(std::vector<Item> items) {
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
  unreadable_.clear();
  ++changeCount_;
  watchers_.notify();
}

void FakePasteboard::offerChangeWatch(bool offer) {
  std::lock_guard lock(mutex_);
  offersWatch_ = offer;
}

void FakePasteboard::reportChange() { watchers_.notify(); }

std::size_t FakePasteboard::watchCount() const { return watchers_.count(); }

void FakePasteboard::copyText(std::string_view text) {
  copy({{{std::string(pasteboard_type::kPlainText), Bytes(text.begin(), text.end())}}});
}

void FakePasteboard::makeUnreadable(std::size_t item, std::string type) {
  std::lock_guard lock(mutex_);
  unreadable_.insert({item, std::move(type)});
}

void FakePasteboard::refuseWrites(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseWrites_ = refuse;
}

void FakePasteboard::setHook(std::function<void(std::string_view call)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<Pasteboard::Item> FakePasteboard::content() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::optional<Bytes> FakePasteboard::firstData(std::string_view type) const {
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    for (const auto& representation : item) {
      if (representation.type == type) return representation.data;
    }
  }
  return std::nullopt;
}

int FakePasteboard::writeCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int FakePasteboard::refusedWriteCount() const {
  std::lock_guard lock(mutex_);
  return refusedWrites_;
}

std::size_t FakePasteboard::largestReadLimit() const {
  std::lock_guard lock(mutex_);
  return largestReadLimit_;
}

}  // namespace quandrel::platform
