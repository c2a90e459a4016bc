#include "platform/fake/fake_input_sources.h"

#include <algorithm>
#include <utility>

namespace quandrel::platform {

class FakeInputSources::FakeWatch final : public InputSources::Watch {
public:
  FakeWatch(std::weak_ptr<FakeInputSources*> owner, std::size_t index) : owner_(std::move(owner)), index_(index) {}
  ~FakeWatch() override {
    if (auto owner = owner_.lock()) (*owner)->endWatch(index_);
  }

private:
  std::weak_ptr<FakeInputSources*> owner_;
  std::size_t index_;
};

std::optional<std::string> FakeInputSources::currentID() {
  std::lock_guard lock(mutex_);
  return current_;
}

std::optional<std::vector<InputSource>> FakeInputSources::enabledKeyboardSources() {
  std::lock_guard lock(mutex_);
  if (failListing_) return std::nullopt;
  std::vector<InputSource> enabled;
  std::copy_if(installed_.begin(), installed_.end(), std::back_inserter(enabled),
               [](const InputSource& source) { return source.enabled; });
  return enabled;
}

std::optional<InputSource> FakeInputSources::installedSource(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(installed_.begin(), installed_.end(), [&](const auto& source) { return source.id == id; });
  if (found == installed_.end()) return std::nullopt;
  return *found;
}

bool FakeInputSources::select(std::string_view id) {
  {
    std::lock_guard lock(mutex_);
    selections_.emplace_back(id);
    if (refusing_) return false;
    auto found = std::find_if(installed_.begin(), installed_.end(), [&](const auto& source) {
      return source.id == id && source.enabled && source.selectable;
    });
    if (found == installed_.end()) return false;
    if (ignoring_ || current_ == found->id) return true;
    current_ = found->id;
  }
  notify();
  return true;
}

Created<InputSources::Watch> FakeInputSources::watchCurrent(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  if (watchFailure_) return std::unexpected(*watchFailure_);
  watches_.push_back({std::move(changed), true});
  return std::make_unique<FakeWatch>(anchor_, watches_.size() - 1);
}

void FakeInputSources::setSources(std::vector<InputSource> installed) {
  std::lock_guard lock(mutex_);
  installed_ = std::move(installed);
}

void FakeInputSources::setCurrent(std::optional<std::string> id) {
  {
    std::lock_guard lock(mutex_);
    if (current_ == id) return;
    current_ = std::move(id);
  }
  notify();
}

void FakeInputSources::failListing(bool failing) {
  std::lock_guard lock(mutex_);
  failListing_ = failing;
}

void FakeInputSources::refuseSelection(bool refusing) {
  std::lock_guard lock(mutex_);
  refusing_ = refusing;
}

void FakeInputSources::ignoreSelection(bool ignoring) {
  std::lock_guard lock(mutex_);
  ignoring_ = ignoring;
}

void FakeInputSources::failWatches(std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  watchFailure_ = std::move(error);
}

std::vector<std::string> FakeInputSources::selections() const {
  std::lock_guard lock(mutex_);
  return selections_;
}

int FakeInputSources::runningWatchCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(watches_.begin(), watches_.end(), [](const auto& w) { return w.running; }));
}

void FakeInputSources::notify() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& watch : watches_)
      if (watch.running && watch.callback) callbacks.push_back(watch.callback);
  }
  for (const auto& callback : callbacks) callback();
}

void FakeInputSources::endWatch(std::size_t index) {
  std::lock_guard lock(mutex_);
  watches_.at(index).running = false;
}

}  // namespace quandrel::platform
