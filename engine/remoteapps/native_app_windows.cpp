#include "engine/remoteapps/native_app_windows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "runtime/unicode.h"

namespace quandrel {

struct NativeAppWindows::Raise {
  RemoteApplicationWindow window;
  std::function<bool()> shouldContinue;
  std::function<void(bool)> completion;

  void finish(bool raised) {
    auto done = std::exchange(completion, nullptr);
    if (done) done(raised);
  }
};

NativeAppWindows::NativeAppWindows(std::shared_ptr<platform::WindowAccess> access, Scheduler& scheduler)
    : access_(std::move(access)), scheduler_(scheduler) {}

std::vector<platform::AccessWindow> NativeAppWindows::inventory(std::int32_t pid) const {
  return access_->windows(pid);
}

std::vector<NativeAppWindows::VisibleWindow> NativeAppWindows::visibleWindows(std::int32_t pid) const {
  std::vector<VisibleWindow> visible;
  for (const auto& w : access_->windows(pid)) {
    if (!w.onScreen || w.opacity <= 0) continue;
    if (!RemoteApplicationWindow::isShareable(w.layer, w.frame.width, w.frame.height)) continue;
    visible.push_back({w.id, {w.frame.x, w.frame.y, w.frame.width, w.frame.height}});
  }
  return visible;
}

bool NativeAppWindows::belongs(const platform::AccessWindow& read, const RemoteApplicationWindow& window,
                               std::optional<std::int32_t> pid) const {
  return pid ? read.pid == *pid : read.application == window.bundleID;
}

std::optional<RemoteApplicationWindow> NativeAppWindows::current(const RemoteApplicationWindow& window,
                                                                 bool requireOnScreen,
                                                                 std::optional<std::int32_t> pid) const {
  const auto read = access_->window(window.id);
  if (!read) return std::nullopt;
  return refreshed(*read, window, requireOnScreen, pid);
}

std::vector<RemoteApplicationWindow> NativeAppWindows::current(const std::vector<RemoteApplicationWindow>& windows,
                                                               bool requireOnScreen) const {
  std::vector<std::uint32_t> ids;
  for (const auto& window : windows) ids.push_back(window.id);
  std::map<std::uint32_t, platform::AccessWindow> reads;
  for (auto& read : access_->windows(ids)) reads.emplace(read.id, std::move(read));
  std::vector<RemoteApplicationWindow> found;
  for (const auto& window : windows) {
    const auto read = reads.find(window.id);
    if (read == reads.end()) continue;
    if (auto now = refreshed(read->second, window, requireOnScreen, std::nullopt)) found.push_back(std::move(*now));
  }
  return found;
}

std::optional<RemoteApplicationWindow> NativeAppWindows::refreshed(const platform::AccessWindow& read,
                                                                   const RemoteApplicationWindow& window,
                                                                   bool requireOnScreen,
                                                                   std::optional<std::int32_t> pid) const {
  if (!belongs(read, window, pid)) return std::nullopt;
  if (requireOnScreen && !read.onScreen) return std::nullopt;
  RemoteApplicationWindow now = window;
  now.bounds = {read.frame.x, read.frame.y, read.frame.width, read.frame.height};
  if (!now.isValid()) return std::nullopt;
  return now;
}

bool NativeAppWindows::isDocument(const platform::AccessWindow& window) {
  return window.kind == platform::WindowKind::normal || window.kind == platform::WindowKind::dialog;
}

double NativeAppWindows::backingScale(const platform::DisplayBounds& frame) const {
  const double scale = access_->backingScale(frame);
  if (!std::isfinite(scale)) return 1;
  return std::clamp(scale, RemoteApplicationWindow::kMinimumBackingScale,
                    RemoteApplicationWindow::kMaximumBackingScale);
}

std::string NativeAppWindows::title(const std::optional<std::string>& title) {
  if (!title) return std::string(kUntitled);
  return graphemePrefix(wellFormedUtf8(*title), kTitleCharacters, kTitleBytes);
}

RemoteApplicationWindow NativeAppWindows::describe(const platform::AccessWindow& window,
                                                   const std::string& bundle) const {
  return RemoteApplicationWindow{
      .id = window.id,
      .bundleID = bundle,
      .title = title(window.title),
      .bounds = {window.frame.x, window.frame.y, window.frame.width, window.frame.height},
      .backingScale = backingScale(window.frame),
      .titleInset = std::nullopt,
  };
}

bool NativeAppWindows::frontmostWith(const std::optional<platform::AccessWindow>& active,
                                     const RemoteApplicationWindow& window) {
  return active && active->application == window.bundleID;
}

bool NativeAppWindows::isFrontmost(const RemoteApplicationWindow& window) const {
  const auto active = access_->activeWindow();
  if (!active) return false;
  return frontmostWith(access_->window(*active), window);
}

bool NativeAppWindows::anotherApplicationActive(const RemoteApplicationWindow& window) const {
  const auto active = access_->activeWindow();
  if (!active) return false;
  const auto read = access_->window(*active);
  return !read || read->application != window.bundleID;
}

bool NativeAppWindows::isFocused(const RemoteApplicationWindow& window, std::optional<std::int32_t> pid) const {
  if (access_->activeWindow() != window.id) return false;
  const auto read = access_->window(window.id);
  return read && belongs(*read, window, pid);
}

NativeAppWindows::InputTarget NativeAppWindows::inputTarget(const RemoteApplicationWindow& window) const {
  const auto active = access_->activeWindow();
  std::vector<std::uint32_t> ids{window.id};
  if (active && *active != window.id) ids.push_back(*active);
  std::optional<platform::AccessWindow> read;
  std::optional<platform::AccessWindow> activeRead;
  for (auto& one : access_->windows(ids)) {
    if (active && one.id == *active) activeRead = one;
    if (one.id == window.id) read = std::move(one);
  }
  InputTarget target;
  if (read) target.current = refreshed(*read, window, false, std::nullopt);
  target.frontmost = frontmostWith(activeRead, window);
  target.holdsKeyboard = target.frontmost && (*active == window.id || activeRead->kind == platform::WindowKind::dialog);
  return target;
}

bool NativeAppWindows::belongsToApplication(std::uint32_t id, const std::string& bundle) const {
  const auto read = access_->window(id);
  return read && read->application == bundle;
}

void NativeAppWindows::raise(const RemoteApplicationWindow& window, std::function<bool()> shouldContinue,
                             std::function<void(bool raised)> completion) {
  auto raise = std::make_shared<Raise>(Raise{window, std::move(shouldContinue), std::move(completion)});
  if (!raise->shouldContinue()) return raise->finish(false);
  if (isFocused(window, std::nullopt)) return raise->finish(true);
  const auto read = access_->window(window.id);
  if (!read || !belongs(*read, window, std::nullopt)) return raise->finish(false);
  access_->requestActivation(window.id);
  if (!raise->shouldContinue()) return raise->finish(false);
  if (isFocused(window, std::nullopt)) return raise->finish(true);
  later(raise, kRaiseChecks);
}

// A check that finds this object gone ends the raise with false.
void NativeAppWindows::later(std::shared_ptr<Raise> raise, int left) {
  scheduler_.after(kRaiseCheckInterval, [this, life = std::weak_ptr<const bool>(life_), raise, left] {
    if (!life.lock()) return raise->finish(false);
    check(raise, left);
  });
}

// The manager may take a moment, or want the request again (a window being
// mapped, another client's focus change in between).
void NativeAppWindows::check(std::shared_ptr<Raise> raise, int left) {
  if (!raise->shouldContinue()) return raise->finish(false);
  if (isFocused(raise->window, std::nullopt)) return raise->finish(true);
  if (left - 1 > 0) {
    access_->requestActivation(raise->window.id);
    return later(raise, left - 1);
  }
  logger_.notice("Shared focus rejected bundle={} frontmost={} active={}",
                 {pub(raise->window.bundleID), pub(isFrontmost(raise->window) ? 1 : 0),
                  pub(access_->activeWindow() == raise->window.id ? 1 : 0)});
  raise->finish(false);
}

bool NativeAppWindows::resize(const RemoteApplicationWindow& window, const DisplayPacket& frame,
                              std::optional<std::int32_t> pid) const {
  if (!RemoteApplicationWindow::validResize(frame)) return false;
  const auto read = access_->window(window.id);
  if (!read || !belongs(*read, window, pid)) return false;
  return access_->requestResize(window.id, frame.width, frame.height);
}

std::optional<std::uint32_t> NativeAppWindows::windowAt(double x, double y) const { return access_->windowAt(x, y); }

bool NativeAppWindows::popupAt(const RemoteApplicationWindow& window, double x, double y) const {
  return access_->popupAt(window.id, x, y);
}

}  // namespace quandrel
